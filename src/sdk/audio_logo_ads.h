// The audio-logo ad SDK: initialisation with a key and a store id (finished / failed
// notifications), consent settings, audio-logo ad units with a logo placement (screen anchor or a
// linked UI rectangle), availability, show, close, impressions with revenue, the application-pause
// handler, and its own main-thread dispatcher object. The stand-in's ad "plays" for a set time
// (in the window: a small logo and a short sound) and the next one loads afterwards.
// Depends on: event.h, sim_hub.h, sim_config.h, engine world (the dispatcher object).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/reflect.h"
#include "sdk/event.h"
#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace ar {
class World;
}

namespace sdk {

// Logo screen positions, numbered as this SDK numbers them (3 and 4 differ from the banner's).
enum class LogoPosition : int32_t {
  TopLeft = 0,
  TopCenter = 1,
  TopRight = 2,
  CenterLeft = 3,
  Centered = 4,
  CenterRight = 5,
  BottomLeft = 6,
  BottomCenter = 7,
  BottomRight = 8,
};

enum class AdUnitType : int32_t { AudioLogoAd = 0, AudioIconAd = 1, RewardedAudioIconAd = 2, AudioBannerAd = 3 };
const char* AdUnitTypeName(AdUnitType type);

enum class SizingMethod : int32_t { Flexible = 0, Fixed = 1 };

struct ImpressionData {
  std::string placementId;
  AdUnitType adUnitType = AdUnitType::AudioLogoAd;
  double revenue = 0;
};

class AudioLogoAdUnit {
 public:
  virtual ~AudioLogoAdUnit() = default;
  Event<const ImpressionData&> OnImpression;

  virtual void SetLogo(LogoPosition position, int32_t x, int32_t y, int32_t size) = 0;
  // `rect` is the UI rectangle, `canvas` the canvas holding it (may be none).
  virtual void LinkLogoToRect(LogoPosition position, const ar::Component* rect, const ar::Component* canvas,
                              SizingMethod sizing) = 0;
  virtual bool IsAdAvailable() const = 0;
  virtual void ShowAd() = 0;
  virtual void CloseAd() = 0;
  virtual void Dispose() = 0;
};

class AudioLogoAds {
 public:
  virtual ~AudioLogoAds() = default;
  Event<> OnInitializationFinished;
  Event<int32_t, const std::string&> OnInitializationFailed;

  virtual void Initialize(const std::string& key, const std::string& storeId) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void SetGdprConsent(bool consent, const std::string& consentString) = 0;
  virtual void SetDoNotSell(bool applied, const std::string& privacyString) = 0;
  virtual void SetIsChildDirected(bool childDirected) = 0;
  virtual std::shared_ptr<AudioLogoAdUnit> CreateAudioLogoAd() = 0;
  // The pause handler; false when this SDK build has none.
  virtual bool HasApplicationPauseHandler() const = 0;
  virtual void OnApplicationPause(bool paused) = 0;
  // The scene object of the SDK's main-thread dispatcher, made on first use (main thread only).
  virtual ar::GameObject* DispatcherObject() = 0;
};

// The stand-in's own dispatcher component: it only marks the object the SDK lives on.
class AudioLogoDispatcher final : public ar::Component {
  AR_COMPONENT(AudioLogoDispatcher)
};

// Draws the logo and plays the sound in the window. StartAd comes from the thread that shows the
// ad (the toolkit's main thread), StopAd from the SDK's own thread.
class AudioLogoPresenter {
 public:
  virtual ~AudioLogoPresenter() = default;
  virtual void StartAd(LogoPosition position, int32_t x, int32_t y, int32_t size, const ar::Component* rect) = 0;
  virtual void StopAd() = 0;
};

class SimAudioLogoAds final : public AudioLogoAds {
 public:
  SimAudioLogoAds(Hub& hub, const AudioLogoSim& config, uint64_t seed);
  ~SimAudioLogoAds() override;

  void Initialize(const std::string& key, const std::string& storeId) override;
  bool IsInitialized() const override;
  void SetGdprConsent(bool consent, const std::string& consentString) override;
  void SetDoNotSell(bool applied, const std::string& privacyString) override;
  void SetIsChildDirected(bool childDirected) override;
  std::shared_ptr<AudioLogoAdUnit> CreateAudioLogoAd() override;
  bool HasApplicationPauseHandler() const override { return true; }
  void OnApplicationPause(bool paused) override;
  ar::GameObject* DispatcherObject() override;

  void AttachWorld(ar::World* world);
  void SetConfig(const AudioLogoSim& config);
  AudioLogoSim config() const;
  void SetPresenter(AudioLogoPresenter* presenter);
  AudioLogoPresenter* presenter() const;
  Lane& lane() { return lane_; }
  Dice& dice() { return dice_; }

  // What the SDK was told, in call order ("gdpr true <string>", "do-not-sell false 1YNN",
  // "child-directed false", "pause true", "initialize"...). The key itself is never kept here.
  std::vector<std::string> Calls() const;
  void RecordCall(std::string call);
  int adUnitsCreated() const;

 private:
  Lane& lane_;
  Dice dice_;
  mutable std::mutex mutex_;
  AudioLogoSim config_;
  bool initialized_ = false;
  bool initializing_ = false;
  std::vector<std::string> calls_;
  int units_ = 0;
  ar::World* world_ = nullptr;
  ar::Ref<ar::GameObject> dispatcher_;
  AudioLogoPresenter* presenter_ = nullptr;
};

}  // namespace sdk

AR_ENUM_NAMES(sdk::LogoPosition, "TopLeft", "TopCenter", "TopRight", "CenterLeft", "Centered", "CenterRight",
              "BottomLeft", "BottomCenter", "BottomRight");
