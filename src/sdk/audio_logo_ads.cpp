/*
 * Simulates the audio-logo SDK and its ad units. A unit cycles through loading, available and
 * playing, and goes back to loading when the ad runs out or is closed; delayed steps run on the
 * SDK's lane. Since a delayed step cannot be recalled, each carries the unit's generation number
 * and does nothing if that has moved on. The unit and the SDK have a mutex each, and presenters
 * and event handlers are called with neither held.
 */
#include "sdk/audio_logo_ads.h"

#include "engine/world.h"
#include "sdk/activity.h"

namespace sdk {

const char* AdUnitTypeName(AdUnitType type) {
  switch (type) {
    case AdUnitType::AudioLogoAd: return "AudioLogoAd";
    case AdUnitType::AudioIconAd: return "AudioIconAd";
    case AdUnitType::RewardedAudioIconAd: return "RewardedAudioIconAd";
    case AdUnitType::AudioBannerAd: return "AudioBannerAd";
  }
  // Reached only by a value cast from an integer outside 0 to 3.
  return "Unknown";
}

void AudioLogoDispatcher::Reflect(ar::FieldTable<AudioLogoDispatcher>&) {}

namespace {

// Lane tasks hold the unit weakly, so a pending load or timer does not keep a dropped unit alive.
// The unit holds the SDK by plain reference, so the SDK must outlive it.
class SimAudioLogoAdUnit final : public AudioLogoAdUnit, public std::enable_shared_from_this<SimAudioLogoAdUnit> {
 public:
  explicit SimAudioLogoAdUnit(SimAudioLogoAds& sdk) : sdk_(sdk) {}

  // Kept out of the constructor because weak_from_this is empty until make_shared has finished,
  // and the load task would then find no unit.
  void StartLoading() { LoadNext(sdk_.config().load_latency); }

  void SetLogo(LogoPosition position, int32_t x, int32_t y, int32_t size) override {
    std::lock_guard lock(mutex_);
    position_ = position;
    x_ = x;
    y_ = y;
    size_ = size;
    // The latest placement call wins: this drops a linked rectangle, while linking one leaves x, y
    // and size as they were.
    rect_ = nullptr;
    // Takes the SDK's mutex while holding the unit's. Code holding the SDK's mutex must therefore
    // never call into a unit, or the two could deadlock.
    sdk_.RecordCall("logo " + std::to_string(static_cast<int>(position)) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " " + std::to_string(size));
  }

  void LinkLogoToRect(LogoPosition position, const ar::Component* rect, const ar::Component* canvas,
                      SizingMethod sizing) override {
    std::lock_guard lock(mutex_);
    position_ = position;
    rect_ = rect;
    sdk_.RecordCall("link " + std::to_string(static_cast<int>(position)) + (rect ? " rect" : " no-rect") +
                    (canvas ? " canvas" : " no-canvas") + (sizing == SizingMethod::Flexible ? " flexible" : " fixed"));
  }

  bool IsAdAvailable() const override {
    std::lock_guard lock(mutex_);
    return available_ && !disposed_;
  }

  void ShowAd() override {
    uint64_t generation;
    LogoPosition position;
    int32_t x, y, size;
    const ar::Component* rect;
    {
      std::lock_guard lock(mutex_);
      // A refused show leaves no entry in the call record.
      if (!available_ || disposed_ || playing_) return;
      available_ = false;
      playing_ = true;
      // The number belongs to this showing. For a fresh unit the show makes it 1 and the finish
      // makes it 2; the next load carries 2 and the next show makes it 3.
      generation = ++generation_;
      position = position_;
      x = x_;
      y = y_;
      size = size_;
      rect = rect_;
    }
    sdk_.RecordCall("show");
    activity::Request("audio logo", "ShowAd");
    // One copy serves both tasks, so a SetConfig during the ad changes neither its revenue nor its
    // length.
    const AudioLogoSim config = sdk_.config();
    if (AudioLogoPresenter* p = sdk_.presenter()) p->StartAd(position, x, y, size, rect);
    std::weak_ptr<SimAudioLogoAdUnit> weak = shared_from_this();
    // Posted even with no delay, so handlers run on the lane and not inside ShowAd.
    sdk_.lane().Post(0, [weak, config] {
      if (auto self = weak.lock()) {
        activity::Callback("audio logo", "OnImpression");
        self->OnImpression.Raise(ImpressionData{config.placement_id, AdUnitType::AudioLogoAd, config.revenue});
      }
    });
    sdk_.lane().Post(config.ad_duration, [weak, generation] {
      if (auto self = weak.lock()) self->Finish(generation);
    });
  }

  void CloseAd() override {
    uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (!playing_) return;
      generation = generation_;
    }
    sdk_.RecordCall("close");
    activity::Request("audio logo", "CloseAd");
    // The timer may end the ad after the lock above is released; Finish checks the number again,
    // so the ad is still stopped once.
    Finish(generation);
  }

  void Dispose() override {
    bool was_playing;
    {
      std::lock_guard lock(mutex_);
      disposed_ = true;
      was_playing = playing_;
      playing_ = false;
      available_ = false;
      // Makes the pending timer and load stale. A repeated Dispose finds playing_ false and does
      // not stop the presenter again.
      ++generation_;
    }
    sdk_.RecordCall("dispose");
    if (was_playing) {
      if (AudioLogoPresenter* p = sdk_.presenter()) p->StopAd();
    }
  }

 private:
  // Both the timer and CloseAd end here, and the first to arrive wins. If an ad numbered 1 is
  // closed early, its timer later finds 2 or more and returns without touching a newer ad.
  void Finish(uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      if (!playing_ || generation != generation_ || disposed_) return;
      playing_ = false;
      ++generation_;
    }
    if (AudioLogoPresenter* p = sdk_.presenter()) p->StopAd();
    LoadNext(sdk_.config().load_latency);
  }

  // Tries one load after the delay and repeats until filled. With a load_latency of 0 a failed try
  // waits 1.0 second, so a fill rate of 0 does not keep the lane busy without pause.
  void LoadNext(double delay) {
    uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (disposed_) return;
      generation = generation_;
    }
    std::weak_ptr<SimAudioLogoAdUnit> weak = weak_from_this();
    sdk_.lane().Post(delay, [weak, generation] {
      auto self = weak.lock();
      if (!self) return;
      const bool filled = self->sdk_.dice().Chance(self->sdk_.config().fill_rate);
      {
        std::lock_guard lock(self->mutex_);
        // Checked again because the unit may have been disposed of or shown during the delay.
        if (self->disposed_ || self->generation_ != generation || self->playing_) return;
        self->available_ = filled;
      }
      // No fill: the SDK keeps trying on its own.
      if (!filled) self->LoadNext(self->sdk_.config().load_latency > 0 ? self->sdk_.config().load_latency : 1.0);
    });
  }

  SimAudioLogoAds& sdk_;
  mutable std::mutex mutex_;
  bool available_ = false;
  bool playing_ = false;
  bool disposed_ = false;
  uint64_t generation_ = 0;
  LogoPosition position_ = LogoPosition::TopLeft;
  int32_t x_ = 0, y_ = 0, size_ = 0;
  const ar::Component* rect_ = nullptr;
};

}  // namespace

SimAudioLogoAds::SimAudioLogoAds(Hub& hub, const AudioLogoSim& config, uint64_t seed)
    : lane_(hub.AddLane("audio logo ads")), dice_(seed, "audio logo ads"), config_(config) {}

SimAudioLogoAds::~SimAudioLogoAds() = default;

// Every call is recorded, even one that is then ignored, and of the key only its absence is noted.
// After a failure both flags are false, so a later call tries again; after a success it raises
// nothing more.
void SimAudioLogoAds::Initialize(const std::string& key, const std::string& storeId) {
  activity::Request("audio logo", "Initialize");
  AudioLogoSim config;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("initialize") + (key.empty() ? " without key" : "") +
                     (storeId.empty() ? " without store id" : " with store id"));
    if (initialized_ || initializing_) return;
    initializing_ = true;
    config = config_;
  }
  // The task holds a plain this, so the SDK object must still exist when the delay ends.
  lane_.Post(config.init_delay, [this, config] {
    if (config.init_error_code != 0) {
      {
        // The flag is reset and the lock released before the event is raised, so a handler can
        // call Initialize again at once.
        std::lock_guard lock(mutex_);
        initializing_ = false;
      }
      activity::Callback("audio logo", "OnInitializationFailed");
      OnInitializationFailed.Raise(config.init_error_code, config.init_error_message);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      initialized_ = true;
      initializing_ = false;
    }
    activity::Callback("audio logo", "OnInitializationFinished");
    OnInitializationFinished.Raise();
  });
}

bool SimAudioLogoAds::IsInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

void SimAudioLogoAds::SetGdprConsent(bool consent, const std::string& consentString) {
  RecordCall(std::string("gdpr ") + (consent ? "true" : "false") + " '" + consentString + "'");
}

void SimAudioLogoAds::SetDoNotSell(bool applied, const std::string& privacyString) {
  RecordCall(std::string("do-not-sell ") + (applied ? "true" : "false") + " '" + privacyString + "'");
}

void SimAudioLogoAds::SetIsChildDirected(bool childDirected) {
  RecordCall(std::string("child-directed ") + (childDirected ? "true" : "false"));
}

std::shared_ptr<AudioLogoAdUnit> SimAudioLogoAds::CreateAudioLogoAd() {
  activity::Request("audio logo", "CreateAudioLogoAd");
  auto unit = std::make_shared<SimAudioLogoAdUnit>(*this);
  {
    std::lock_guard lock(mutex_);
    ++units_;
    calls_.push_back("create audio logo ad");
  }
  // Must stay outside the lock: it reads config(), which takes the same non-recursive mutex.
  unit->StartLoading();
  return unit;
}

void SimAudioLogoAds::OnApplicationPause(bool paused) { RecordCall(std::string("pause ") + (paused ? "true" : "false")); }

// Returns null until a world is attached. The reference is tested on each call, so an object is
// made only when none is held.
ar::GameObject* SimAudioLogoAds::DispatcherObject() {
  if (ar::GameObject* g = dispatcher_.get()) return g;
  if (!world_) return nullptr;
  ar::GameObject* g = world_->CreateGameObject("OdeeoMainThreadDispatcher");
  g->AddComponent<AudioLogoDispatcher>();
  world_->DontDestroyOnLoad(g);
  dispatcher_ = g;
  return g;
}

void SimAudioLogoAds::AttachWorld(ar::World* world) {
  world_ = world;
  // Forgets the old world's object so that the next request makes one in the new world.
  dispatcher_ = nullptr;
}

void SimAudioLogoAds::SetConfig(const AudioLogoSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

AudioLogoSim SimAudioLogoAds::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void SimAudioLogoAds::SetPresenter(AudioLogoPresenter* presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = presenter;
}

// The lock covers only reading the pointer. The presenter is not owned and must outlive any call a
// unit is making on it.
AudioLogoPresenter* SimAudioLogoAds::presenter() const {
  std::lock_guard lock(mutex_);
  return presenter_;
}

std::vector<std::string> SimAudioLogoAds::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimAudioLogoAds::RecordCall(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

int SimAudioLogoAds::adUnitsCreated() const {
  std::lock_guard lock(mutex_);
  return units_;
}

}  // namespace sdk
