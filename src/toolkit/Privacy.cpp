/*
 * Reads the consent values through the phone bridge on each call and hands out references to the
 * toolkit's own privacy state.
 */
#include "toolkit/Privacy.h"

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

std::string& Privacy::CCPA_STRING() { return Toolkit::state().privacy.CCPA_STRING; }
bool& Privacy::HAS_ATT_CONSENT() { return Toolkit::state().privacy.HAS_ATT_CONSENT; }

int Privacy::GetGDPRApplicable() {
  sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
  // 0 is also the default for a missing key, so callers cannot tell that from a missing bridge.
  return bridge ? bridge->GetSharedPreferenceInt("IABTCF_gdprApplies", 0) : 0;
}

std::string Privacy::GetTCF2String() {
  sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
  return bridge ? bridge->GetSharedPreferenceString("IABTCF_TCString", "") : std::string();
}

void Privacy::OpenAppSettings() {}

}  // namespace Tarvik
