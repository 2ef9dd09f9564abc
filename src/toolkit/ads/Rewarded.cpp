/*
 * Requests rewarded ads from the mediation SDK, shows them, and pays the waiting callback when a
 * reward is reported. The constructor subscribes the handlers first and then starts a load, either
 * plain or with an APS bid. A close and a failed display end the same way: the after-show event is
 * raised and the next ad is requested. Both show events live in the toolkit state, not in the
 * unit, so their subscriptions do not depend on one unit's lifetime.
 */
#include "toolkit/ads/Rewarded.h"

#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

sdk::Event<>& Rewarded::OnBeforeShow() { return Toolkit::state().ads.OnBeforeRewarded; }
sdk::Event<>& Rewarded::OnAfterShow() { return Toolkit::state().ads.OnAfterRewarded; }

namespace {
// Together with the unit's address, a slot forms the key of one subscription. Dispose must pass
// the same pairs as the constructor, or a handler stays subscribed.
enum Slot { kLoaded, kLoadFailed, kDisplayFailed, kDisplayed, kHidden, kReward };
}

Rewarded::Rewarded() {
  LumoraLogger::Info("Createing Rewarded Ad");
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    auto& cb = max->Rewarded;
    SubscribeOnMainThread(cb.OnAdLoadedEvent, {this, kLoaded}, _link, &Rewarded::OnAdLoadedEvent);
    SubscribeOnMainThread(cb.OnAdLoadFailedEvent, {this, kLoadFailed}, _link, &Rewarded::OnAdLoadFailedEvent);
    SubscribeOnMainThread(cb.OnAdDisplayFailedEvent, {this, kDisplayFailed}, _link, &Rewarded::OnAdDisplayFailedEvent);
    SubscribeOnMainThread(cb.OnAdDisplayedEvent, {this, kDisplayed}, _link, &Rewarded::OnAdDisplayedEvent);
    SubscribeOnMainThread(cb.OnAdHiddenEvent, {this, kHidden}, _link, &Rewarded::OnAdHiddenEvent);
    SubscribeOnMainThread(cb.OnAdReceivedRewardEvent, {this, kReward}, _link, &Rewarded::OnAdReceivedRewardEvent);
  }
  AdSettings* ads = LumoraSettings::AdSettings();
  // Only this first load takes the bid route; reloads after a display call LoadRewardedAd
  // directly.
  if (ads && ads->HasAPSKey(AdType::Rewarded)) {
    LoadAPSRewarded();
  } else {
    LoadRewardedAd();
  }
}

// Callbacks already handed to the main thread share the link and can outlive the unit; the null
// pointer turns them into no-ops.
Rewarded::~Rewarded() { _link->unit = nullptr; }

std::string Rewarded::_adUnitID() const {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->rewardedAdUnitId() : std::string();
}

void Rewarded::SetReward(std::function<void()> reward) { _onRewarded = std::move(reward); }

bool Rewarded::IsReady() {
  sdk::AdMediation* max = Toolkit::sdks().mediation;
  return max && max->IsRewardedAdReady(_adUnitID());
}

void Rewarded::LoadRewardedAd() {
  if (IsReady()) return;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->LoadRewardedAd(_adUnitID());
}

// True means the request went to the SDK, not that the ad appeared: a display failure arrives
// later through OnAdDisplayFailedEvent.
bool Rewarded::Show() {
  if (!IsReady()) {
    LumoraLogger::Info("Rewarded ad is not loaded yet");
    LoadRewardedAd();
    return false;
  }
  OnBeforeShow().Raise();
  LumoraLogger::Info("Show Rewarded");
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->ShowRewardedAd(_adUnitID(), {}, {});
  return true;
}

void Rewarded::OnAdReceivedRewardEvent(const std::string&, const sdk::Reward&, const sdk::AdInfo&) {
  if (!_onRewarded) return;
  // Cleared before the call: a second report for the same display finds nothing to pay, and a
  // callback that starts another rewarded show may set a new one.
  auto reward = std::move(_onRewarded);
  // A moved-from std::function has an unspecified value, so the explicit null is what makes the
  // check above reliable.
  _onRewarded = nullptr;
  reward();
}

void Rewarded::OnAdDisplayedEvent(const std::string&, const sdk::AdInfo&) {}

// The pending reward is left in place here, because its report may still follow the close.
void Rewarded::OnAdHiddenEvent(const std::string&, const sdk::AdInfo&) {
  OnAfterShow().Raise();
  LoadRewardedAd();
}

void Rewarded::OnAdDisplayFailedEvent(const std::string&, const sdk::ErrorInfo&, const sdk::AdInfo&) {
  OnAfterShow().Raise();
  LoadRewardedAd();
}

void Rewarded::OnAdLoadedEvent(const std::string&, const sdk::AdInfo&) { _retryAttempt = 0; }

void Rewarded::OnAdLoadFailedEvent(const std::string&, const sdk::ErrorInfo&) { RetryAfterFailedLoad(); }

void Rewarded::SetLocalExtraParameter(const std::string& key, nlohmann::json value) {
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    max->SetRewardedAdLocalExtraParameter(_adUnitID(), key, std::move(value));
  }
}

void Rewarded::LoadAPSRewarded() {
  LumoraLogger::Info("Loading APS Rewarded Ad");
  AdSettings* ads = LumoraSettings::AdSettings();
  if (!ads) {
    LoadRewardedAd();
    return;
  }
  LoadWithBid(ads->apsRewardedSlotId(), _link);
}

void Rewarded::Dispose() {
  LumoraLogger::Info("Disposing Rewarded Ad");
  // Unsubscribing stops new notifications only; this flag also stops those already queued for the
  // main thread.
  _link->disposed = true;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    auto& cb = max->Rewarded;
    cb.OnAdLoadedEvent.Unsubscribe({this, kLoaded});
    cb.OnAdLoadFailedEvent.Unsubscribe({this, kLoadFailed});
    cb.OnAdDisplayFailedEvent.Unsubscribe({this, kDisplayFailed});
    cb.OnAdDisplayedEvent.Unsubscribe({this, kDisplayed});
    cb.OnAdHiddenEvent.Unsubscribe({this, kHidden});
    cb.OnAdReceivedRewardEvent.Unsubscribe({this, kReward});
  }
  _onRewarded = nullptr;
}

}  // namespace Tarvik
