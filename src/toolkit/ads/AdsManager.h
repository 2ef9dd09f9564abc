// The static facade through which the game and the toolkit use advertising. It holds which
// formats are allowed, creates one unit per format in the configured order with a pause of
// adInitializationDelay seconds after each created one (waits on unscaled time that never block
// the main thread), forwards show / hide / readiness requests, relays the units' show events and
// lets formats be switched off for the rest of the session. What it holds belongs to the bound
// world (toolkit_state.h). Every call is safe at any time: before its unit exists it logs and
// returns a neutral value.
// Main thread only, except subscribing to its events, which is safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/routine.h"
#include "sdk/ad_mediation.h"
#include "sdk/audio_logo_ads.h"
#include "sdk/event.h"
#include "toolkit/ads/Banner.h"
#include "toolkit/ads/Interstitial.h"
#include "toolkit/ads/PlayOn.h"
#include "toolkit/ads/Rewarded.h"
#include "toolkit/LumoraSettings.h"

namespace ar {
class Camera;
class Canvas;
class RectTransform;
}  // namespace ar

namespace Tarvik {

class Adverty;

class AdsManager {
 public:
  // Raised once at the end of the initialisation sequence, then emptied.
  static sdk::Event<>& OnInitialized();
  // Raised each time the mediation SDK reports a loaded rewarded ad while a rewarded unit exists.
  static sdk::Event<>& OnRewardedAdLoaded();
  // These forward to the units' class-wide events, so a subscription made before the unit exists
  // holds and survives the unit's disposal.
  static sdk::Event<>& OnBeforeInterstitial() { return Interstitial::OnBeforeShow(); }
  static sdk::Event<>& OnAfterInterstitial() { return Interstitial::OnAfterShow(); }
  static sdk::Event<>& OnBeforeRewarded() { return Rewarded::OnBeforeShow(); }
  static sdk::Event<>& OnAfterRewarded() { return Rewarded::OnAfterShow(); }

  // Published for the game; the ad layer neither reads nor writes them.
  static std::string& US_PRIVACY_STRING();
  static bool& HAS_USER_CONSENT();

  static void PrepareManager();
  static void Initialize(AdType activeAdTypes = AdType::All);

  static bool IsInterstitialReady();
  static float GetTimeUntilNextInterstitial();
  static bool ShowInterstitial();
  static bool IsRewardedReady();
  static bool ShowRewarded(std::function<void()> rewardCallback);
  static bool IsBannerDisplayed();
  static bool IsBannerReady();
  static void ShowBanner();
  static void HideBanner();
  static bool ShowPlayOn();
  static void HidePlayOn();
  static bool IsPlayOnReady();
  static bool LinkLogoToRectTransform(sdk::LogoPosition position, ar::RectTransform* rectTransform, ar::Canvas* canvas);
  static bool InitializeAdverty(ar::Camera* mainCamera);
  static void ChangeAdvertyCamera(ar::Camera* mainCamera);

  static void DisableAdType(AdType adType);
  static void DisableBanner();
  static void DisableInterstitial();
  static void DisableRewarded();
  static bool IsAdTypeActive(AdType adType);

  // The units, for the test panel and tests; none when not created.
  static Interstitial* interstitial();
  static Rewarded* rewarded();
  static Banner* banner();
  static PlayOn* playOn();
  static Adverty* adverty();
  static AdType activeAdTypes();
  static bool isInitializeRequested();

 private:
  static void StartInitialization();
  static ar::Routine InitializeAdTypes();
  static bool CreateBanner();
  static bool CreateInterstitial();
  static bool CreateRewarded();
  static bool CreatePlayOn();
  static void CreateAdverty(ar::Camera* mainCamera);
  static void InternalLoadedCallback(const std::string& adUnitId, const sdk::AdInfo& adInfo);
};

}  // namespace Tarvik
