/*
 * Supplies built-in account settings: a full test set, and a smaller backup set for the two phone
 * platforms. BackupSetup hands any other platform over to TestSetup, so callers get a filled
 * record either way.
 */
#include "toolkit/AccessData.h"

#include "toolkit/LumoraLogger.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
// Publisher account values are configuration, not code: the stand-ins accept these blank-shaped
// placeholders (right lengths, no real account behind them).
constexpr const char* kTestOdeeoKey = "00000000-0000-0000-0000-000000000000";
constexpr const char* kTestStoreId = "0000000000";
// Parentheses matter: braces would make a string of two characters. It is built during static
// initialisation, so TestSetup mustn't be called from another file's static initialiser.
const std::string kTestAdvertyKey(88, 'A');
constexpr const char* kBackupId = "0000000000000000";
}  // namespace

const char* RuntimePlatformName(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
  }
  // Reached only by a value outside the listed cases, such as one cast from an integer.
  return "Unknown";
}

AccessData AccessData::TestSetup() {
  LumoraLogger::Info("TestSetup");
  AccessData d;
  d.BundleId = Toolkit::bundleId();
  d.Platform = 1;
  d.InterstitialInterval = 30;
  d.InterstitialAdUnitId = "InterstitialAdUnitID";
  d.BannerAdUnitId = "BannerAdUnitID";
  d.RewardedAdUnitId = "RewardedAdUnitID";
  d.OdeeoKey = kTestOdeeoKey;
  d.StoreId = kTestStoreId;
  d.AdvertySandboxMode = true;
  d.AdvertyKey = kTestAdvertyKey;
  d.Extra = "";
  return d;
}

AccessData AccessData::BackupSetup(RuntimePlatform platform) {
  LumoraLogger::Info(std::string("BackupSetup for ") + RuntimePlatformName(platform));
  if (platform != RuntimePlatform::IPhonePlayer && platform != RuntimePlatform::Android) {
    LumoraLogger::Info("BackupSetup failed");
    return TestSetup();
  }
  AccessData d;
  d.BundleId = Toolkit::bundleId();
  // Android shares the value 1 with TestSetup; only iPhone gets 2.
  d.Platform = platform == RuntimePlatform::IPhonePlayer ? 2 : 1;
  d.InterstitialInterval = 30;
  // All three ad units share one id. OdeeoKey, StoreId and AdvertyKey aren't assigned here and
  // keep their defaults.
  d.InterstitialAdUnitId = kBackupId;
  d.BannerAdUnitId = kBackupId;
  d.RewardedAdUnitId = kBackupId;
  d.AdvertySandboxMode = false;
  return d;
}

}  // namespace Tarvik
