// The toolkit's configuration: the settings asset LumoraSettings (a JSON asset of type
// "LumoraSettings", shipped under assets/LumoraSettings/), the ad settings inside it, the
// audio-logo placement, and the shared enumerations AdType, AdInitializationOrder and LogLevel.
//
// The asset is found on first use: every asset of the type under "LumoraSettings", else (after
// the plain line "NOT found, search all") every one anywhere; exactly one must exist. Its values
// change at run time only through SetLogLevel and the ads facade's writes of showBannerOnLoad, both
// in memory. Reading a broken field reports the file and the field and keeps the default.
// Threads: resolved on the main thread; afterwards any thread may read it. The log level is the
// one field written while other threads read it (the test panel lowers it around every frame's
// update while the review flow logs from its worker), so it is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/ad_mediation.h"
#include "sdk/audio_logo_ads.h"

namespace ar {
class Log;
}

namespace Tarvik {

enum class LogLevel : int32_t { None = 0, Error = 1, Warning = 2, Info = 3, Debug = 4 };
const char* LogLevelName(LogLevel level);

// A set of ad formats, stored in 8 bits.
enum class AdType : uint8_t { Banner = 1, Interstitial = 2, Rewarded = 4, All = 7 };
constexpr AdType operator|(AdType a, AdType b) { return static_cast<AdType>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b)); }
constexpr AdType operator&(AdType a, AdType b) { return static_cast<AdType>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b)); }
constexpr AdType operator~(AdType a) { return static_cast<AdType>(static_cast<uint8_t>(~static_cast<uint8_t>(a))); }
constexpr bool HasFlag(AdType set, AdType flag) { return (static_cast<uint8_t>(set) & static_cast<uint8_t>(flag)) != 0; }

// Three 3-bit AdType codes packed first * 64 + second * 8 + third, stored in 16 bits.
enum class AdInitializationOrder : uint16_t {
  Inter_Reward_Banner = 161,
  Inter_Banner_Reward = 140,
  Reward_Inter_Banner = 273,
  Reward_Banner_Inter = 266,
  Banner_Inter_Reward = 84,
  Banner_Reward_Inter = 98,
};
const char* AdInitializationOrderName(AdInitializationOrder order);  // nullptr for other values

struct Vector2Int {
  int32_t x = 0;
  int32_t y = 0;
};

struct PlayOnPosition {
  bool useScreenPositioning = false;
  sdk::LogoPosition playOnLogoAnchor = sdk::LogoPosition::TopLeft;  // "Anchor position of logo ad"
  Vector2Int playOnLogoOffset{0, 150};                              // "Offset from anchor"
  int32_t playOnLogoSize = 64;                                      // "Logo ad size"
};

// Every time the settings give (the start-up delays, the interstitial interval) lies within 0 and
// this many seconds: a day outlasts any session, and a bounded time keeps the timers' sums finite.
inline constexpr int kMaxSettingSeconds = 86400;

class AdSettings {
 public:
  bool initializeOnLoad = true;
  bool showBannerOnLoad = true;
  AdInitializationOrder adInitializationOrder = AdInitializationOrder::Banner_Inter_Reward;
  float adInitializationDelay = 2.0f;
  float interstitialInterval = 30.0f;
  bool resetTimerOnRewarded = true;
  sdk::BannerPosition bannerPosition = sdk::BannerPosition::BottomCenter;

  std::string AOS_IS_AdUnitID;
  std::string AOS_RV_AdUnitID;
  std::string AOS_BN_AdUnitID;
  std::string AOS_IS_Backup_AdUnitID;
  std::string AOS_RV_Backup_AdUnitID;
  std::string AOS_BN_Backup_AdUnitID;
  std::string AOS_APS_AppID;
  std::string AOS_APS_IS_SlotID;
  std::string AOS_APS_RV_SlotID;
  std::string AOS_APS_BN_SlotID;
  std::string AOS_PlayOnApiKey;
  std::string AOS_AdvertyApiKey;

  std::string iOS_IS_AdUnitID;
  std::string iOS_RV_AdUnitID;
  std::string iOS_BN_AdUnitID;
  std::string iOS_IS_Backup_AdUnitID;
  std::string iOS_RV_Backup_AdUnitID;
  std::string iOS_BN_Backup_AdUnitID;
  std::string iOS_APS_AppID;
  std::string iOS_APS_IS_SlotID;
  std::string iOS_APS_RV_SlotID;
  std::string iOS_APS_BN_SlotID;
  std::string iOS_PlayOnApiKey;
  std::string iOS_storeID;
  std::string iOS_AdvertyApiKey;

  bool showPlayOnAfterInterstitial = true;
  int32_t playOnInterstitialCount = 2;
  PlayOnPosition playOnPosition;
  bool initializeAdvertyOnAwake = true;

  // The running platform's values; the target platform is Android, so these are the AOS_ fields.
  const std::string& interstitialAdUnitId() const { return AOS_IS_AdUnitID; }
  const std::string& rewardedAdUnitId() const { return AOS_RV_AdUnitID; }
  const std::string& bannerAdUnitId() const { return AOS_BN_AdUnitID; }
  const std::string& playOnAPIKey() const { return AOS_PlayOnApiKey; }
  const std::string& advertyApiKey() const { return AOS_AdvertyApiKey; }
  const std::string& apsAppId() const { return AOS_APS_AppID; }
  const std::string& apsInterstitialSlotId() const { return AOS_APS_IS_SlotID; }
  const std::string& apsRewardedSlotId() const { return AOS_APS_RV_SlotID; }
  const std::string& apsBannerSlotId() const { return AOS_APS_BN_SlotID; }

  bool hasInterstitial() const { return !interstitialAdUnitId().empty(); }
  bool hasRewarded() const { return !rewardedAdUnitId().empty(); }
  bool hasBanner() const { return !bannerAdUnitId().empty(); }

  bool HasAPSKey() const { return !apsAppId().empty(); }
  // The app id and the slot of exactly this one format; false for All or any combination.
  bool HasAPSKey(AdType adType) const;

 private:
  [[maybe_unused]] static constexpr int BACKUP_RETENTION_THRESHOLD = 2;
};

class LumoraSettings {
 public:
  static constexpr const char* kAssetType = "LumoraSettings";
  static constexpr const char* kPath = "LumoraSettings";

  bool initializeOnLaunch = true;
  float initializationDelay = 2.0f;
  std::atomic<LogLevel> logLevel{LogLevel::Warning};
  bool isTestMode = false;
  Tarvik::AdSettings adSettings;
  std::string gameId;
  // Resource path of the studio's logo sprite; empty when none.
  std::string companyLogo;
  std::string gameSceneName;

  LumoraSettings() = default;
  LumoraSettings(const LumoraSettings&) = delete;
  LumoraSettings& operator=(const LumoraSettings&) = delete;

  // The loaded settings asset, or none (after the error line) when there is not exactly one.
  static LumoraSettings* Instance();
  // adSettings of Instance(), none without an instance.
  static Tarvik::AdSettings* AdSettings();
  // Warning when there is no instance.
  static LogLevel GetLogLevel();
  static void SetLogLevel(LogLevel logLevel);

  // Reads a settings asset; each broken or unknown field is one line on `log` naming `file`.
  static std::unique_ptr<LumoraSettings> FromJson(const nlohmann::json& json, const std::string& file, ar::Log* log);
  // Holds `settings` as the bound world's instance, as if the lookup had found it (a world with
  // no settings asset: tests, tools).
  static void Use(std::unique_ptr<LumoraSettings> settings);

 private:
  static LumoraSettings* Lookup();
};

}  // namespace Tarvik
