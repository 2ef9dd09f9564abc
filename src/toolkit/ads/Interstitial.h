// The interstitial unit: keeps one interstitial of the ad-mediation SDK loaded, shows it no more
// often than interstitialInterval allows (measured on the engine's unscaled real time since
// start), reloads after every display, retries failed loads after 25, 50, then 75 seconds, and
// optionally asks the header-bidding SDK for a bid before the first load. With
// resetTimerOnRewarded a closed or paying rewarded ad restarts the interval too.
// Main thread only: the SDK's callbacks are handed over through the dispatcher first.
#pragma once

#include <memory>
#include <string>

#include "sdk/ad_mediation.h"
#include "sdk/event.h"
#include "toolkit/ads/AdTypeBase.h"

namespace Tarvik {

class Interstitial final : public FullscreenAdType {
 public:
  // Class-wide (one pair per world): subscriptions outlive a disposed unit and apply to the next one.
  static sdk::Event<>& OnBeforeShow();
  static sdk::Event<>& OnAfterShow();

  Interstitial();
  ~Interstitial() override;

  bool IsReady() override;
  bool Show() override;
  // Seconds until the next interstitial may show; zero or negative once it may.
  float GetTimeUntilNextInterstitial();
  void Dispose() override;

  float lastInterstitialTimestamp() const { return _lastInterstitialTimestamp; }
  int retryAttempt() const { return _retryAttempt; }

 private:
  float _interval() const;
  std::string _adUnitID() const;
  static float Now();

  void LoadInterstitialAd();
  void LoadAPSInterstitial();
  void Load() override { LoadInterstitialAd(); }
  void SetLocalExtraParameter(const std::string& key, nlohmann::json value) override;

  void OnAdLoadedEvent(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void OnAdLoadFailedEvent(const std::string& adUnitId, const sdk::ErrorInfo& errorInfo);
  void OnAdDisplayFailedEvent(const std::string& adUnitId, const sdk::ErrorInfo& errorInfo, const sdk::AdInfo& adInfo);
  void OnAdHiddenEvent(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void ResetTimer(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void ResetTimerForRewarded(const std::string& adUnitId, const sdk::Reward& reward, const sdk::AdInfo& adInfo);

  float _lastInterstitialTimestamp = 0;
  std::shared_ptr<UnitLink> _link = std::make_shared<UnitLink>(this);
};

}  // namespace Tarvik
