/*
 * Brings up the audio-logo SDK in two stages. Initialize subscribes and starts it; OnInitialized
 * then creates _adUnit, on which showing, hiding and linking the logo depend, so before that they
 * have no effect on screen. From there an ad is shown either by AutoShowPlayOn after closed
 * interstitials or by a manual Show, and the settings decide which.
 */
#include "toolkit/ads/PlayOn.h"

#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "sdk/attribution.h"
#include "toolkit/ads/ApplicationLifecycleTracker.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/Privacy.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
enum Slot { kInitialized, kInitFailed, kAutoShow, kImpression };
}

PlayOn::~PlayOn() { _link->unit = nullptr; }

// Chooses between the two ways of showing: while this is true, Show turns manual calls down. A
// count below 1 means no automatic showing, even with the flag set.
bool PlayOn::AutoShowConfigured() const {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads && ads->showPlayOnAfterInterstitial && ads->playOnInterstitialCount >= 1;
}

void PlayOn::Initialize() {
  sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo;
  AdSettings* ads = LumoraSettings::AdSettings();
  if (!odeeo || !ads) return;
  // Both outcomes are subscribed before the SDK is started below, so an immediate answer is not
  // missed.
  SubscribeOnMainThread(odeeo->OnInitializationFinished, {this, kInitialized}, _link, &PlayOn::OnInitialized);
  SubscribeOnMainThread(odeeo->OnInitializationFailed, {this, kInitFailed}, _link, &PlayOn::OnInitializationFailed);
  if (AutoShowConfigured()) {
    if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
      SubscribeOnMainThread(max->Interstitial.OnAdHiddenEvent, {this, kAutoShow}, _link, &PlayOn::AutoShowPlayOn);
    }
  }
  odeeo->Initialize(ads->playOnAPIKey(), ads->iOS_storeID);
}

void PlayOn::OnInitializationFailed(int32_t code, const std::string& message) {
  LumoraLogger::Error("PlayOn initialization failed with error code " + std::to_string(code) + " and message " + message);
}

void PlayOn::OnInitialized() {
  sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo;
  AdSettings* ads = LumoraSettings::AdSettings();
  if (!odeeo || !ads) return;
  // One notification is enough: a second would replace the ad unit and add another tracker to the
  // dispatcher object.
  odeeo->OnInitializationFinished.Unsubscribe({this, kInitialized});
  _adUnit = odeeo->CreateAudioLogoAd();
  const PlayOnPosition& p = ads->playOnPosition;
  _adUnit->SetLogo(p.playOnLogoAnchor, p.playOnLogoOffset.x, p.playOnLogoOffset.y, p.playOnLogoSize);
  if (ar::GameObject* dispatcher = odeeo->DispatcherObject()) dispatcher->AddComponent<ApplicationLifecycleTracker>();
  // The consent string is sent only when the value is exactly 1; the do-not-sell flag below is
  // sent in every case, as the opposite of the ATT consent.
  if (Privacy::IS_GDPR_APPLICABLE() == 1) odeeo->SetGdprConsent(Privacy::HAS_ATT_CONSENT(), Privacy::TCString());
  odeeo->SetDoNotSell(!Privacy::HAS_ATT_CONSENT(), Privacy::CCPA_STRING());
  odeeo->SetIsChildDirected(false);
  SubscribeOnMainThread(_adUnit->OnImpression, {this, kImpression}, _link, &PlayOn::OnAdImpression);
}

// Tells whether the SDK has started, not whether an ad is available; Show checks that separately.
bool PlayOn::IsReady() {
  sdk::AudioLogoAds* odeeo = Toolkit::sdks().audioLogo;
  if (odeeo && odeeo->IsInitialized()) return true;
  LumoraLogger::Info("PlayOn is not initialized");
  return false;
}

bool PlayOn::Show() {
  if (AutoShowConfigured()) {
    AdSettings* ads = LumoraSettings::AdSettings();
    // The settings need no null check here, because AutoShowConfigured is true only when they
    // exist.
    LumoraLogger::Warn("PlayOn is set to show after " + std::to_string(ads->playOnInterstitialCount) +
                       ". Do you really want to manually show PlayOn?");
    return false;
  }
  if (_adUnit && _adUnit->IsAdAvailable()) {
    LumoraLogger::Info("Show PlayOn");
    _adUnit->ShowAd();
    return true;
  }
  LumoraLogger::Info("PlayOn Ad Unit is not available yet");
  return false;
}

void PlayOn::Hide() {
  LumoraLogger::Info("Hide PlayON");
  if (_adUnit) _adUnit->CloseAd();
}

void PlayOn::AutoShowPlayOn(const std::string&, const sdk::AdInfo&) {
  AdSettings* ads = LumoraSettings::AdSettings();
  // The settings are read afresh at each closed interstitial, so the count is checked again: 0
  // would make the remainder below undefined.
  if (!ads || ads->playOnInterstitialCount < 1) return;
  const int previous = _shownCount;
  _shownCount = previous + 1;
  // Tests the count from before this close, which makes the first one qualify. With a count of 3,
  // previous values 0, 3 and 6 show an ad, meaning closes 1, 4 and 7.
  if (previous % ads->playOnInterstitialCount != 0) return;
  if (_adUnit && _adUnit->IsAdAvailable()) {
    _adUnit->ShowAd();
    return;
  }
  LumoraLogger::Info("PlayOn Ad Unit is not available yet");
  // Takes this close back so the turn is not lost. With a count of 3 and no ad at close 4, the
  // count returns to 3 and close 5 tries again.
  _shownCount = _shownCount - 1;
}

void PlayOn::OnAdImpression(const sdk::ImpressionData& impressionData) {
  sdk::Attribution* singular = Toolkit::sdks().attribution;
  if (!singular) return;
  // A figure of 4.0 from the SDK is recorded as 0.004 USD.
  sdk::AdRevenueRecord data(AD_PLATFORM, AD_CURRENCY, impressionData.revenue / 1000.0);
  data.WithPlacementId(impressionData.placementId).WithAdType(sdk::AdUnitTypeName(impressionData.adUnitType));
  singular->AdRevenue(data);
}

// False has two causes: the ad unit does not exist yet, where a later call can succeed, or the
// settings place the logo by screen position, where calls are refused as long as that setting
// stays on.
bool PlayOn::LinkLogoToRectTransform(sdk::LogoPosition position, ar::RectTransform* rectTransform, ar::Canvas* canvas) {
  if (!_adUnit) {
    LumoraLogger::Error("PlayOn is not initialized!");
    return false;
  }
  AdSettings* ads = LumoraSettings::AdSettings();
  if (ads && ads->playOnPosition.useScreenPositioning) {
    LumoraLogger::Info("Using legacy PlayOn positioning! Do not use PlayOnAnchor");
    return false;
  }
  _adUnit->LinkLogoToRect(position, rectTransform, canvas, sdk::SizingMethod::Flexible);
  return true;
}

void PlayOn::Dispose() {
  _link->disposed = true;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->Interstitial.OnAdHiddenEvent.Unsubscribe({this, kAutoShow});
  if (_adUnit) {
    // The impression handler comes off before the ad unit is disposed; after the reset, Hide finds
    // no unit and closes nothing.
    _adUnit->OnImpression.Unsubscribe({this, kImpression});
    _adUnit->Dispose();
    _adUnit.reset();
  }
}

}  // namespace Tarvik
