#include "toolkit/Privacy.h"

#include "toolkit/toolkit.h"

namespace Tarvik {

std::string Privacy::CCPA_STRING;
bool Privacy::HAS_ATT_CONSENT = true;

int Privacy::GetGDPRApplicable() {
  sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
  return bridge ? bridge->GetSharedPreferenceInt("IABTCF_gdprApplies", 0) : 0;
}

std::string Privacy::GetTCF2String() {
  sdk::PhoneBridge* bridge = Toolkit::sdks().bridge;
  return bridge ? bridge->GetSharedPreferenceString("IABTCF_TCString", "") : std::string();
}

void Privacy::OpenAppSettings() {}

void Privacy::ResetForTests() {
  CCPA_STRING.clear();
  HAS_ATT_CONSENT = true;
}

}  // namespace Tarvik
