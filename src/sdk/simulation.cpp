/*
 * Builds the simulated SDKs on one shared hub, lends them out as plain pointers, and ties the
 * hub's clock to a world. While attached, a pump registered with that world advances the hub at
 * the start of each frame. The destructor stops the hub first and only then detaches from the
 * world, so the world must still exist at that point.
 */
#include "sdk/simulation.h"

namespace sdk {

namespace {
// An empty directory gives an empty path; joining it would leave a bare file name, relative to the
// working directory.
std::filesystem::path In(const std::filesystem::path& dir, const char* file) {
  return dir.empty() ? std::filesystem::path() : dir / file;
}
}  // namespace

Simulation::Simulation(ar::Log& log, const SimulationConfig& config, const std::filesystem::path& data_dir)
    : config_(config), hub_(log) {
  mediation_ = std::make_unique<SimAdMediation>(hub_, log, config.mediation, config.seed);
  header_bidding_ = std::make_unique<SimHeaderBidding>(hub_, config.header_bidding, config.seed);
  analytics_ = std::make_unique<SimAnalytics>(hub_, log, config.analytics, In(data_dir, kAnalyticsFile));
  attribution_ = std::make_unique<SimAttribution>(hub_, log, In(data_dir, kAttributionFile));
  social_ = std::make_unique<SimSocial>(hub_, config.social);
  review_ = std::make_unique<SimReviewService>(hub_, config.review);
  audio_logo_ = std::make_unique<SimAudioLogoAds>(hub_, config.audio_logo, config.seed);
  in_game_ads_ = std::make_unique<SimInGameAds>();
  bridge_ = std::make_unique<SimPhoneBridge>(log, config.bridge, data_dir);
  consent_ = std::make_unique<SimConsentPlatform>(
      log, config.consent, data_dir.empty() ? std::filesystem::path() : data_dir / config.bridge.shared_prefs_file);
  // Mediation hands its continuation to the consent platform through this gate. The captured
  // pointer is borrowed, so the gate may run only while consent_ lives.
  mediation_->SetInitGate([consent = consent_.get()](std::function<void()> proceed) {
    consent->RequestConsent(std::move(proceed));
  });
}

Simulation::~Simulation() {
  Stop();
  Detach();
}

void Simulation::Attach(ar::World& world) {
  // Attaching again moves the pump, so the previous world no longer advances the hub.
  Detach();
  world_ = &world;
  pump_ = std::make_unique<Pump>(hub_, world);
  world.AddSystem(pump_.get());
  hub_.SetSynchronous(world.time().clock().deterministic());
  audio_logo_->AttachWorld(&world);
}

void Simulation::Detach() {
  // The world was given a raw pointer, so the pump is unregistered before it is freed.
  if (world_ && pump_) world_->RemoveSystem(pump_.get());
  pump_.reset();
  if (audio_logo_) audio_logo_->AttachWorld(nullptr);
  world_ = nullptr;
}

void Simulation::Stop() { hub_.Stop(); }

SdkSet Simulation::sdks() {
  SdkSet s;
  s.mediation = mediation_.get();
  s.headerBidding = header_bidding_.get();
  s.analytics = analytics_.get();
  s.attribution = attribution_.get();
  s.social = social_.get();
  s.review = review_.get();
  s.audioLogo = audio_logo_.get();
  s.inGameAds = in_game_ads_.get();
  s.bridge = bridge_.get();
  return s;
}

}  // namespace sdk
