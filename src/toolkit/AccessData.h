// Two plain records the toolkit offers but does not use on its start-up path: AccessData (an
// account set-up, with a test and a per-platform backup factory) and RemoteProjectSettings.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvik {

// The engine's run-time platform values the backup factory tells apart.
enum class RuntimePlatform : int32_t { LinuxPlayer = 13, IPhonePlayer = 8, Android = 11, WindowsPlayer = 2 };
const char* RuntimePlatformName(RuntimePlatform platform);

struct AccessData {
  std::string BundleId;
  int32_t Platform = 0;  // 1 Android, 2 iOS
  int32_t InterstitialInterval = 0;
  std::string InterstitialAdUnitId;
  std::string BannerAdUnitId;
  std::string RewardedAdUnitId;
  std::string OdeeoKey;
  std::string StoreId;
  bool AdvertySandboxMode = false;
  std::string AdvertyKey;
  std::string Extra;

  // Toolkit only.
  static AccessData TestSetup();
  static AccessData BackupSetup(RuntimePlatform platform);
};

struct RemoteProjectSettings {
  std::string GameName;
  std::string FacebookAppID;
  std::string FacebookClientToken;
  std::string AndroidBundleID;
  std::string AndroidAdMobAppID;
  std::string iOSBundleID;
  std::string iOSAdMobAppID;
  std::string ProjectCloudId;
};

}  // namespace Tarvik
