// The set of SDK stand-ins the toolkit runs against on the desktop, and the pump that drives
// their clock from the engine's frame. One Simulation per run (or per test): it owns the lanes,
// the recorders and every stand-in, and hands the toolkit the narrow interfaces as an SdkSet.
//
// Order of teardown: Stop() (joins every SDK thread), then whatever holds SDK interfaces (the
// toolkit's class-wide state) may be dropped, then the Simulation, then the World.
// Depends on: every stand-in header, engine/world.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/world.h"
#include "sdk/ad_mediation.h"
#include "sdk/analytics.h"
#include "sdk/attribution.h"
#include "sdk/audio_logo_ads.h"
#include "sdk/consent_platform.h"
#include "sdk/header_bidding.h"
#include "sdk/in_game_ads.h"
#include "sdk/phone_bridge.h"
#include "sdk/review_service.h"
#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"
#include "sdk/social.h"

namespace sdk {

struct SdkSet {
  AdMediation* mediation = nullptr;
  HeaderBidding* headerBidding = nullptr;
  Analytics* analytics = nullptr;
  Attribution* attribution = nullptr;
  Social* social = nullptr;
  ReviewService* review = nullptr;
  AudioLogoAds* audioLogo = nullptr;
  InGameAds* inGameAds = nullptr;
  PhoneBridge* bridge = nullptr;
};

class Simulation {
 public:
  static constexpr const char* kAnalyticsFile = "analytics.jsonl";
  static constexpr const char* kAttributionFile = "attribution.jsonl";

  // `data_dir` empty: only the latest records are kept, in memory, and the shared preferences are
  // empty.
  Simulation(ar::Log& log, const SimulationConfig& config, const std::filesystem::path& data_dir);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // Drives the SDK clock from `world` and lets stand-ins make their scene objects there. On a
  // deterministic clock the pump waits for the lanes each frame (see sim_hub.h).
  void Attach(ar::World& world);
  void Detach();
  void Stop();

  SdkSet sdks();
  Hub& hub() { return hub_; }
  const SimulationConfig& config() const { return config_; }
  SimAdMediation& mediation() { return *mediation_; }
  SimHeaderBidding& headerBidding() { return *header_bidding_; }
  SimAnalytics& analytics() { return *analytics_; }
  SimAttribution& attribution() { return *attribution_; }
  SimSocial& social() { return *social_; }
  SimReviewService& review() { return *review_; }
  SimAudioLogoAds& audioLogo() { return *audio_logo_; }
  SimInGameAds& inGameAds() { return *in_game_ads_; }
  SimPhoneBridge& bridge() { return *bridge_; }
  SimConsentPlatform& consent() { return *consent_; }

 private:
  class Pump final : public ar::WorldSystem {
   public:
    Pump(Hub& hub, ar::World& world) : hub_(hub), world_(world) {}
    void BeginFrame() override { hub_.Advance(world_.time().realtimeSinceStartup()); }

   private:
    Hub& hub_;
    ar::World& world_;
  };

  SimulationConfig config_;
  Hub hub_;
  std::unique_ptr<SimAdMediation> mediation_;
  std::unique_ptr<SimHeaderBidding> header_bidding_;
  std::unique_ptr<SimAnalytics> analytics_;
  std::unique_ptr<SimAttribution> attribution_;
  std::unique_ptr<SimSocial> social_;
  std::unique_ptr<SimReviewService> review_;
  std::unique_ptr<SimAudioLogoAds> audio_logo_;
  std::unique_ptr<SimInGameAds> in_game_ads_;
  std::unique_ptr<SimPhoneBridge> bridge_;
  std::unique_ptr<SimConsentPlatform> consent_;
  ar::World* world_ = nullptr;
  std::unique_ptr<Pump> pump_;
};

}  // namespace sdk
