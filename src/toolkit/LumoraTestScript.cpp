/*
 * Drives a panel for trying out the toolkit by hand. Start() subscribes to the ads facade's
 * events, Update() polls the facade each frame to relabel and enable the buttons, and the handlers
 * mostly forward one press to one toolkit call. Two paths change the panel: polling for the ad
 * buttons, and events for the start-up button and the overlay. The subscriptions hold a raw
 * pointer to the script, so they must be removed before it is gone.
 */
#include "toolkit/LumoraTestScript.h"

#include <cstdio>

#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"
#include "engine/world.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/Privacy.h"
#include "toolkit/Review.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {

// Together with the script's address, a slot forms the key of one subscription. Start() and
// Unsubscribe() must use the same slot for the same event, or the handler stays behind.
enum Slot { kInitialized, kRewardedLoaded, kBeforeInterstitial, kBeforeRewarded, kAfterInterstitial, kAfterRewarded };

// Runs every frame: assigning in place keeps the label's buffer, so a steady label costs nothing.
void SetLabel(ar::Button* button, const char* text) {
  if (!button) return;
  auto* label = button->GetComponentInChildren<ar::Text>(true);
  if (label && label->text != text) label->text.assign(text);
}

// Accepts null, so a button left unassigned in the scene is skipped and callers need no check of
// their own.
void SetPressable(ar::Button* button, bool pressable) {
  if (button) button->interactable = pressable;
}

}  // namespace

// Each entry ties a text name to a member. Renaming a member means deciding whether its text name
// changes too, because the compiler does not compare the two.
void LumoraTestScript::Reflect(ar::FieldTable<LumoraTestScript>& t) {
  t.Field("_bigBadCanvas", &LumoraTestScript::_bigBadCanvas);
  t.Field("_playonAdUnitAnchor", &LumoraTestScript::_playonAdUnitAnchor);
  t.Field("_initializeAdsManagerButton", &LumoraTestScript::_initializeAdsManagerButton);
  t.Field("_showInterstitialButton", &LumoraTestScript::_showInterstitialButton);
  t.Field("_showRewardedButton", &LumoraTestScript::_showRewardedButton);
  t.Field("_showBannerButton", &LumoraTestScript::_showBannerButton);
  t.Field("_hideBannerButton", &LumoraTestScript::_hideBannerButton);
  t.Method("Ads_InitializeAdsManager", &LumoraTestScript::Ads_InitializeAdsManager);
  t.Method("Ads_ShowIS", &LumoraTestScript::Ads_ShowIS);
  t.Method("Ads_ShowRV", &LumoraTestScript::Ads_ShowRV);
  t.Method("Ads_ShowBN", &LumoraTestScript::Ads_ShowBN);
  t.Method("Ads_HideBN", &LumoraTestScript::Ads_HideBN);
  t.Method("Ads_SetPlayOnPos", &LumoraTestScript::Ads_SetPlayOnPos);
  t.Method("Ads_ShowPlayOn", &LumoraTestScript::Ads_ShowPlayOn);
  t.Method("Ads_HidePlayOn", &LumoraTestScript::Ads_HidePlayOn);
  t.Method("Ads_DisableIS", &LumoraTestScript::Ads_DisableIS);
  t.Method("Ads_DisableRV", &LumoraTestScript::Ads_DisableRV);
  t.Method("Ads_DisableBN", &LumoraTestScript::Ads_DisableBN);
  t.Method("Events_TryStage", &LumoraTestScript::Events_TryStage);
  t.Method("Events_ClearStage", &LumoraTestScript::Events_ClearStage);
  t.Method("Show_MediationDebugger", &LumoraTestScript::Show_MediationDebugger);
  t.Method("Show_Review", &LumoraTestScript::Show_Review);
  t.Method("OpenAppSettings", &LumoraTestScript::OpenAppSettings);
}

void LumoraTestScript::Start() {
  AdsManager::ShowBanner();
  auto sub = [this](sdk::Event<>& event, int slot, void (LumoraTestScript::*handler)()) {
    const sdk::HandlerKey key{this, slot};
    // Removing the key first means that running Start() again replaces the handler instead of
    // adding a second one.
    event.Unsubscribe(key);
    event.Subscribe(key, [this, handler] { (this->*handler)(); });
  };
  sub(AdsManager::OnInitialized(), kInitialized, &LumoraTestScript::HideInitializeAdsManagerButton);
  sub(AdsManager::OnRewardedAdLoaded(), kRewardedLoaded, &LumoraTestScript::OnRewarededReady);
  // Both full-screen formats share one pair of handlers: either "before" event raises the overlay
  // and either "after" event lowers it.
  sub(AdsManager::OnBeforeInterstitial(), kBeforeInterstitial, &LumoraTestScript::ShowBadCanvas);
  sub(AdsManager::OnBeforeRewarded(), kBeforeRewarded, &LumoraTestScript::ShowBadCanvas);
  sub(AdsManager::OnAfterInterstitial(), kAfterInterstitial, &LumoraTestScript::HideBadCanvasAfterAd);
  sub(AdsManager::OnAfterRewarded(), kAfterRewarded, &LumoraTestScript::HideBadCanvasAfterAd);
  // The in-game ads SDK may be absent, in which case no camera is handed over.
  if (sdk::InGameAds* adverty = Toolkit::sdks().inGameAds) adverty->SetMainCamera(ar::Camera::Main(world()));
}

void LumoraTestScript::Unsubscribe() {
  AdsManager::OnInitialized().Unsubscribe({this, kInitialized});
  AdsManager::OnRewardedAdLoaded().Unsubscribe({this, kRewardedLoaded});
  AdsManager::OnBeforeInterstitial().Unsubscribe({this, kBeforeInterstitial});
  AdsManager::OnBeforeRewarded().Unsubscribe({this, kBeforeRewarded});
  AdsManager::OnAfterInterstitial().Unsubscribe({this, kAfterInterstitial});
  AdsManager::OnAfterRewarded().Unsubscribe({this, kAfterRewarded});
}

// The handlers captured `this`. Left subscribed, the next event would call into a destroyed
// script.
void LumoraTestScript::OnDestroy() { Unsubscribe(); }

void LumoraTestScript::Update() {
  // The facade is polled every frame, so the level is held at Warning meanwhile to keep Info and
  // Debug lines from flooding the log. The saved level is put back on the last line, so an early
  // return added in between would leave the level changed.
  const LogLevel level = LumoraSettings::GetLogLevel();
  LumoraSettings::SetLogLevel(LogLevel::Warning);

  const float t = AdsManager::GetTimeUntilNextInterstitial();
  ar::Button* inter = _showInterstitialButton.get();
  // Readiness is tested before the waiting time: an ad that is not loaded shows "Loading" even
  // while the interval is still running. The button can be pressed only when the ad is ready and
  // no time is left.
  if (!AdsManager::IsInterstitialReady()) {
    SetLabel(inter, "Loading Interstitial..");
    SetPressable(inter, false);
  } else if (t > 0) {
    char buf[64];
    // With t at 3.456 the label reads "Waiting for 3.46 seconds..". snprintf stops at the buffer's
    // size, so an unusually long number is cut short and not written past the end.
    std::snprintf(buf, sizeof buf, "Waiting for %.2f seconds..", static_cast<double>(t));
    SetLabel(inter, buf);
    SetPressable(inter, false);
  } else {
    SetLabel(inter, "Show Interstitial");
    SetPressable(inter, true);
  }

  ar::Button* rewarded = _showRewardedButton.get();
  // Unlike the interstitial, a rewarded ad has no waiting step here: once ready, it can be shown.
  if (AdsManager::IsRewardedReady()) {
    SetLabel(rewarded, "Show Rewarded");
    SetPressable(rewarded, true);
  } else {
    SetLabel(rewarded, "Loading Rewarded..");
    SetPressable(rewarded, false);
  }

  // With a banner ready, exactly one of the two buttons is active, depending on whether it is
  // displayed. With none ready, both are off.
  if (AdsManager::IsBannerReady()) {
    const bool displayed = AdsManager::IsBannerDisplayed();
    SetPressable(_showBannerButton.get(), !displayed);
    SetPressable(_hideBannerButton.get(), displayed);
  } else {
    SetPressable(_showBannerButton.get(), false);
    SetPressable(_hideBannerButton.get(), false);
  }

  LumoraSettings::SetLogLevel(level);
}

void LumoraTestScript::Ads_InitializeAdsManager() { AdsManager::Initialize(AdType::All); }
void LumoraTestScript::Ads_ShowIS() { AdsManager::ShowInterstitial(); }
void LumoraTestScript::Ads_ShowRV() {
  // The reward callback only logs, and at Info level, so at the default level of Warning the line
  // does not appear.
  AdsManager::ShowRewarded([] { LumoraLogger::Info("-- Your Reward --"); });
}
void LumoraTestScript::Ads_ShowBN() { AdsManager::ShowBanner(); }
void LumoraTestScript::Ads_HideBN() { AdsManager::HideBanner(); }
// Takes the canvas from the anchor's parents. With no anchor assigned, both pointers go to the
// facade as null.
void LumoraTestScript::Ads_SetPlayOnPos() {
  ar::RectTransform* rt = _playonAdUnitAnchor.get();
  ar::Canvas* canvas = rt ? rt->GetComponentInParent<ar::Canvas>() : nullptr;
  AdsManager::LinkLogoToRectTransform(sdk::LogoPosition::Centered, rt, canvas);
}
void LumoraTestScript::Ads_ShowPlayOn() { AdsManager::ShowPlayOn(); }
void LumoraTestScript::Ads_HidePlayOn() { AdsManager::HidePlayOn(); }
void LumoraTestScript::Ads_DisableIS() { AdsManager::DisableAdType(AdType::Interstitial); }
void LumoraTestScript::Ads_DisableRV() { AdsManager::DisableAdType(AdType::Rewarded); }
void LumoraTestScript::Ads_DisableBN() { AdsManager::DisableAdType(AdType::Banner); }
void LumoraTestScript::Events_TryStage(int stageNum) { EventTracker::TryStage(stageNum, "Stage"); }
void LumoraTestScript::Events_ClearStage(int stageNum) { EventTracker::ClearStage(stageNum, "Stage"); }
void LumoraTestScript::Show_MediationDebugger() {
  // Does nothing when no mediation SDK is present.
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->ShowMediationDebugger();
}
void LumoraTestScript::Show_Review() { Review::RequestReview(); }
void LumoraTestScript::OpenAppSettings() { Privacy::OpenAppSettings(); }

// Answers the initialization event, whether this button or other code started the ads. Nothing in
// the script enables the button again.
void LumoraTestScript::HideInitializeAdsManagerButton() {
  SetPressable(_initializeAdsManagerButton.get(), false);
  SetLabel(_initializeAdsManagerButton.get(), "Ads Manager Initialized");
}

// Only logs. The rewarded button itself changes through the polling in Update().
void LumoraTestScript::OnRewarededReady() { LumoraLogger::Info("REWARED IS READY"); }

// Logs before checking the reference, so the line appears even when no overlay is assigned.
void LumoraTestScript::ShowBadCanvas() {
  LumoraLogger::Info("SHOW LOADING CANVAS");
  if (ar::GameObject* g = _bigBadCanvas.get()) g->SetActive(true);
}

// Undoes ShowBadCanvas(). The overlay stays up until one of the "after" events arrives, as nothing
// else in the script hides it.
void LumoraTestScript::HideBadCanvasAfterAd() {
  LumoraLogger::Info("HIDE LOADING CANVAS AFTER AD");
  if (ar::GameObject* g = _bigBadCanvas.get()) g->SetActive(false);
}

}  // namespace Tarvik
