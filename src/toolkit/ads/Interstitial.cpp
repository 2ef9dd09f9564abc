/*
 * Runs a cycle of load, show and reload on one mediation ad unit. Show hands over a loaded ad if
 * the interval has passed; the SDK's hidden or display-failed event then raises OnAfterShow and
 * requests the next ad. Show and GetTimeUntilNextInterstitial both work from
 * _lastInterstitialTimestamp, which the hidden event and, if configured, rewarded ads move
 * forward.
 */
#include "toolkit/ads/Interstitial.h"

#include "engine/float_chars.h"
#include "engine/world.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

sdk::Event<>& Interstitial::OnBeforeShow() { return Toolkit::state().ads.OnBeforeInterstitial; }
sdk::Event<>& Interstitial::OnAfterShow() { return Toolkit::state().ads.OnAfterInterstitial; }

namespace {

// Each number joins the unit's address in a handler key. kHidden and kHiddenResetTimer sit on the
// same event, so they need different numbers to be removed one by one.
enum Slot { kLoaded, kLoadFailed, kDisplayFailed, kHidden, kHiddenResetTimer, kRewardedHidden, kRewardedReward };

// A float in its shortest round-trip form ("20", "19.5", "0.016666668").
std::string General(float v) {
  std::string s = ar::FloatText(v);
  return s.empty() ? std::to_string(v) : s;
}

}  // namespace

Interstitial::Interstitial() {
  LumoraLogger::Info("Createing Interstitial Ad");
  sdk::AdMediation* max = Toolkit::sdks().mediation;
  if (max) {
    auto& cb = max->Interstitial;
    SubscribeOnMainThread(cb.OnAdLoadedEvent, {this, kLoaded}, _link, &Interstitial::OnAdLoadedEvent);
    SubscribeOnMainThread(cb.OnAdLoadFailedEvent, {this, kLoadFailed}, _link, &Interstitial::OnAdLoadFailedEvent);
    SubscribeOnMainThread(cb.OnAdDisplayFailedEvent, {this, kDisplayFailed}, _link, &Interstitial::OnAdDisplayFailedEvent);
    SubscribeOnMainThread(cb.OnAdHiddenEvent, {this, kHidden}, _link, &Interstitial::OnAdHiddenEvent);
    SubscribeOnMainThread(cb.OnAdHiddenEvent, {this, kHiddenResetTimer}, _link, &Interstitial::ResetTimer);
    AdSettings* ads = LumoraSettings::AdSettings();
    // Read once, at construction: changing the setting later does not add or remove these two
    // handlers.
    if (ads && ads->resetTimerOnRewarded) {
      SubscribeOnMainThread(max->Rewarded.OnAdHiddenEvent, {this, kRewardedHidden}, _link, &Interstitial::ResetTimer);
      SubscribeOnMainThread(max->Rewarded.OnAdReceivedRewardEvent, {this, kRewardedReward}, _link,
                            &Interstitial::ResetTimerForRewarded);
    }
  }
  AdSettings* ads = LumoraSettings::AdSettings();
  if (ads && ads->HasAPSKey(AdType::Interstitial)) {
    LoadAPSInterstitial();
  } else {
    LoadInterstitialAd();
  }
}

// Subscriptions made with the link may keep it alive longer than the unit; the null marks the unit
// as gone.
Interstitial::~Interstitial() { _link->unit = nullptr; }

float Interstitial::_interval() const {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->interstitialInterval : 30.0f;
}

std::string Interstitial::_adUnitID() const {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->interstitialAdUnitId() : std::string();
}

// Without a world the time is 0, at which a positive interval keeps Show refusing.
float Interstitial::Now() {
  ar::World* world = Toolkit::world();
  return world ? static_cast<float>(world->time().realtimeSinceStartup()) : 0.0f;
}

bool Interstitial::IsReady() {
  sdk::AdMediation* max = Toolkit::sdks().mediation;
  return max && max->IsInterstitialReady(_adUnitID());
}

// A switched-off format stops its reload cycle here, and a call made while an ad is already loaded
// sends no second request.
void Interstitial::LoadInterstitialAd() {
  if (AdsManager::IsAdTypeActive(AdType::Interstitial) && !IsReady()) {
    if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->LoadInterstitial(_adUnitID());
  }
}

// True means the ad was handed to mediation, not that it was seen: the display can still fail
// later and end in OnAdDisplayFailedEvent. False while nothing is loaded also starts a load; false
// for coming too soon keeps the loaded ad for a later call.
bool Interstitial::Show() {
  if (!IsReady()) {
    LumoraLogger::Info("Interstitial ad is not loaded yet");
    LoadInterstitialAd();
    return false;
  }
  const float now = Now();
  // The timestamp starts at 0, so the wait applies from engine start as well. With an interval of
  // 30, a call at 12 seconds is refused with 18 to go and one at 30 passes; after an ad closed at
  // 100, the next may show from 130.
  if (now >= _lastInterstitialTimestamp + _interval()) {
    OnBeforeShow().Raise();
    LumoraLogger::Info("Show Interstitial");
    if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->ShowInterstitial(_adUnitID(), {}, {});
    return true;
  }
  LumoraLogger::Info("You are trying to show interstitial ad too frequently.\nPlease wait " +
                     General(_lastInterstitialTimestamp + _interval() - now) +
                     " seconds before showing another Interstitial");
  return false;
}

// Covers the interval alone and says nothing about whether an ad is loaded. With a timestamp of
// 100 and an interval of 30 it gives 20 at second 110 and -5 at second 135.
float Interstitial::GetTimeUntilNextInterstitial() { return _lastInterstitialTimestamp + _interval() - Now(); }

// The interval runs from the moment an ad closes: Show itself leaves the timestamp alone, so time
// spent watching does not count towards it.
void Interstitial::ResetTimer(const std::string&, const sdk::AdInfo&) { _lastInterstitialTimestamp = Now(); }

void Interstitial::ResetTimerForRewarded(const std::string&, const sdk::Reward&, const sdk::AdInfo&) {
  _lastInterstitialTimestamp = Now();
}

void Interstitial::OnAdHiddenEvent(const std::string&, const sdk::AdInfo&) {
  OnAfterShow().Raise();
  LoadInterstitialAd();
}

// Raises OnAfterShow like a normal close, so listeners that acted on OnBeforeShow are released.
// The timer is not restarted, and the next ad may show as soon as it is loaded.
void Interstitial::OnAdDisplayFailedEvent(const std::string&, const sdk::ErrorInfo&, const sdk::AdInfo&) {
  OnAfterShow().Raise();
  LoadInterstitialAd();
}

void Interstitial::OnAdLoadedEvent(const std::string&, const sdk::AdInfo& adInfo) {
  // A successful load ends the run of failures, so a later failure begins again with the first
  // retry wait.
  _retryAttempt = 0;
  LumoraLogger::Debug("Interstitial ad loaded");
  LumoraLogger::Debug(adInfo.ToString());
}

void Interstitial::OnAdLoadFailedEvent(const std::string&, const sdk::ErrorInfo&) { RetryAfterFailedLoad(); }

void Interstitial::SetLocalExtraParameter(const std::string& key, nlohmann::json value) {
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    max->SetInterstitialLocalExtraParameter(_adUnitID(), key, std::move(value));
  }
}

void Interstitial::LoadAPSInterstitial() {
  LumoraLogger::Info("Loading APS Interstitial");
  AdSettings* ads = LumoraSettings::AdSettings();
  // Without settings there is no slot to bid for, so the ordinary load runs at once.
  if (!ads) {
    LoadInterstitialAd();
    return;
  }
  LoadWithBid(ads->apsInterstitialSlotId(), _link);
}

void Interstitial::Dispose() {
  LumoraLogger::Info("Disposing Interstitial Ad");
  _link->disposed = true;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    auto& cb = max->Interstitial;
    cb.OnAdLoadedEvent.Unsubscribe({this, kLoaded});
    cb.OnAdLoadFailedEvent.Unsubscribe({this, kLoadFailed});
    cb.OnAdDisplayFailedEvent.Unsubscribe({this, kDisplayFailed});
    cb.OnAdHiddenEvent.Unsubscribe({this, kHidden});
    cb.OnAdHiddenEvent.Unsubscribe({this, kHiddenResetTimer});
    // Removed without asking resetTimerOnRewarded again: had the setting been turned off since
    // construction, a check here would leave both handlers subscribed.
    max->Rewarded.OnAdHiddenEvent.Unsubscribe({this, kRewardedHidden});
    max->Rewarded.OnAdReceivedRewardEvent.Unsubscribe({this, kRewardedReward});
  }
}

}  // namespace Tarvik
