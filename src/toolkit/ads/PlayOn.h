// The audio-logo ad unit: starts the audio-logo SDK with its key and the player's consent, creates
// one audio-logo ad unit at the configured logo placement, shows an ad by itself after every
// playOnInterstitialCount-th closed interstitial (the 1st, N+1th, 2N+1th...), and reports each
// impression's revenue (the SDK's figure / 1000, in dollars) to install attribution. It is not part
// of the ads facade's set of active formats. Main thread only: the SDKs' notifications are handed
// over through the dispatcher first.
#pragma once

#include <memory>
#include <string>

#include "sdk/ad_mediation.h"
#include "sdk/audio_logo_ads.h"
#include "toolkit/ads/AdTypeBase.h"

namespace ar {
class RectTransform;
class Canvas;
}  // namespace ar

namespace Tarvik {

class PlayOn final : public AdTypeBase {
 public:
  // Tells the audio-logo SDK when the application is paused or resumed; lives on the SDK's
  // dispatcher object.
  class ApplicationLifecycleTracker;

  static constexpr const char* AD_PLATFORM = "odeeo";
  static constexpr const char* AD_CURRENCY = "USD";

  PlayOn() = default;
  ~PlayOn() override;

  void Initialize();
  bool IsReady() override;
  bool Show() override;
  void Hide();
  void Dispose() override;
  bool LinkLogoToRectTransform(sdk::LogoPosition position, ar::RectTransform* rectTransform, ar::Canvas* canvas);

  int shownCount() const { return _shownCount; }
  bool hasAdUnit() const { return static_cast<bool>(_adUnit); }

 private:
  bool AutoShowConfigured() const;
  void OnInitialized();
  void OnInitializationFailed(int32_t code, const std::string& message);
  void AutoShowPlayOn(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void OnAdImpression(const sdk::ImpressionData& impressionData);

  std::shared_ptr<sdk::AudioLogoAdUnit> _adUnit;
  int _shownCount = 0;
  std::shared_ptr<UnitLink> _link = std::make_shared<UnitLink>(this);
};

}  // namespace Tarvik
