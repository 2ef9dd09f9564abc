/*
 * Collects the player's consent values and the stored API key, hands them to the in-game ad SDK
 * and only then sets the camera; where that SDK is absent, start and Dispose do no more than log.
 */
#include "toolkit/ads/Adverty.h"

#include "sdk/in_game_ads.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/Privacy.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

Adverty::Adverty(ar::Camera* mainCamera) {
  LumoraLogger::Info("Initializing Adverty");
  const sdk::UserData userData(Privacy::TCString(), Privacy::IS_GDPR_APPLICABLE(), Privacy::CCPA_STRING());
  AdSettings* ads = LumoraSettings::AdSettings();
  sdk::InGameAds* adverty = Toolkit::sdks().inGameAds;
  if (!adverty) return;
  // Missing settings do not stop the start: the key is then passed as an empty string.
  adverty->Init(ads ? ads->advertyApiKey() : std::string(), sdk::PlatformMode::Mobile, !Privacy::HAS_ATT_CONSENT(),
                userData, nullptr);
  adverty->SetMainCamera(mainCamera);
}

void Adverty::Dispose() {
  LumoraLogger::Info("Terminating Adverty");
  if (sdk::InGameAds* adverty = Toolkit::sdks().inGameAds) adverty->Terminate();
}

}  // namespace Tarvik
