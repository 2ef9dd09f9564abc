// How the SDK stand-ins behave: latencies, fill rates, error codes, reward order, revenue. Read
// from assets/sdk/simulation.json (the app's --sdk-sim FILE picks another file); every field is
// optional and a broken one (of the wrong type, or a time out of its range) is reported by file
// and field and keeps its default.
// Times are seconds of the engine's unscaled time since start.
// Depends on: sdk_types.h, nlohmann-json, engine/log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sdk/sdk_types.h"

namespace ar {
class Log;
}

namespace sdk {

// Every time a simulation file gives lies within [0, kMaxSimSeconds]: a day outlasts any session
// a test runs, and a bounded time keeps the lanes' clock arithmetic finite.
inline constexpr double kMaxSimSeconds = 86400;
// A refreshing banner waits at least this long between loads. Each load writes analytics and
// attribution lines, and an interval below the clock's resolution would reload without end.
inline constexpr double kMinBannerRefresh = 1;

struct MediationSim {
  double init_delay = 1.0;
  double load_latency = 0.5;
  double callback_latency = 0.05;  // show request -> displayed callback
  double interstitial_fill_rate = 1.0;
  double rewarded_fill_rate = 1.0;
  double banner_fill_rate = 1.0;
  int32_t load_error_code = static_cast<int32_t>(MediationErrorCode::NoFill);
  std::string load_error_message = "No fill";
  double display_fail_rate = 0.0;
  double interstitial_duration = 5.0;  // a headless ad closes itself after this long
  double rewarded_duration = 15.0;
  RewardOrder reward_order = RewardOrder::BeforeHidden;
  double interstitial_revenue = 0.012;  // US dollars per impression
  double rewarded_revenue = 0.025;
  double banner_revenue = 0.0008;
  double banner_refresh = 30.0;  // a created banner loads again this often; 0 = never
  std::string network_name = "SimNetwork";
};

struct HeaderBiddingSim {
  double latency = 0.3;
  double success_rate = 1.0;
  int32_t error_code = 204;
  std::string error_message = "No bid";
};

struct AnalyticsSim {
  double dependency_delay = 0.2;
  DependencyStatus dependency_status = DependencyStatus::Available;
};

struct SocialSim {
  double init_delay = 0.2;
  SocialMode mode = SocialMode::Ok;
};

struct ReviewSim {
  double latency = 0.5;  // 0: the operations are done when they are returned
  ReviewErrorCode request_error = ReviewErrorCode::NoError;
  ReviewErrorCode launch_error = ReviewErrorCode::NoError;
};

struct AudioLogoSim {
  double init_delay = 0.5;
  int32_t init_error_code = 0;  // non-zero: initialisation fails with this code
  std::string init_error_message = "Initialization failed";
  double fill_rate = 1.0;
  double load_latency = 1.0;
  double ad_duration = 5.0;
  double revenue = 2.5;  // per impression, in the SDK's own unit (the toolkit divides by 1000)
  std::string placement_id = "sim-audio-logo";
};

struct BridgeSim {
  // Platform classes that exist; on the desktop there are none, so platform calls fail.
  std::vector<std::string> java_classes;
  // Start the desktop's link opener for accepted links (off: links are only recorded).
  bool open_links = false;
  // The file in the data directory that stands for the default shared preferences.
  std::string shared_prefs_file = "shared_prefs.json";
};

struct ConsentSim {
  // Show the first-launch form in the window (false: never, as in tests and automation).
  bool show_form = true;
  // Whether the GDPR applies to this user (the platform decides it from where the phone is).
  bool gdpr_applies = true;
  int32_t cmp_id = 300;
  int32_t cmp_version = 2;
  int32_t vendor_list_version = 48;
  std::string publisher_country = "DE";
  std::string language = "EN";
  // The ad and measurement partners the form asks for, by their vendor-list ids.
  std::vector<int32_t> vendors = {1, 2, 10, 21, 52};
};

struct SimulationConfig {
  uint64_t seed = 1;
  MediationSim mediation;
  HeaderBiddingSim header_bidding;
  AnalyticsSim analytics;
  SocialSim social;
  ReviewSim review;
  AudioLogoSim audio_logo;
  BridgeSim bridge;
  ConsentSim consent;

  // Reads a configuration; each problem is one error line naming `source` and the field, and
  // the field keeps its default.
  static SimulationConfig FromJson(const nlohmann::json& json, const std::string& source, ar::Log& log);
  // A missing or unreadable file is one error line and the defaults.
  static SimulationConfig Load(const std::filesystem::path& file, ar::Log& log);
};

}  // namespace sdk
