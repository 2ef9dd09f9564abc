// The rewarded-video unit: keeps one rewarded ad loaded, shows it on request with no pacing of
// its own, and pays the pending reward callback once when the SDK reports the reward (before or
// after the close, or not at all when the viewer quits early). Reloads after every display and
// retries failed loads like the interstitial. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/ad_mediation.h"
#include "sdk/event.h"
#include "toolkit/ads/AdTypeBase.h"

namespace Tarvik {

class AdsManager;

class Rewarded final : public FullscreenAdType {
 public:
  static sdk::Event<>& OnBeforeShow();
  static sdk::Event<>& OnAfterShow();

  Rewarded();
  ~Rewarded() override;

  void SetReward(std::function<void()> reward);
  bool IsReady() override;
  bool Show() override;
  void Dispose() override;

  bool hasPendingReward() const { return static_cast<bool>(_onRewarded); }
  int retryAttempt() const { return _retryAttempt; }

 private:
  friend class AdsManager;
  std::string _adUnitID() const;

  void LoadRewardedAd();
  void LoadAPSRewarded();
  void Load() override { LoadRewardedAd(); }
  void SetLocalExtraParameter(const std::string& key, nlohmann::json value) override;

  void OnAdLoadedEvent(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void OnAdLoadFailedEvent(const std::string& adUnitId, const sdk::ErrorInfo& errorInfo);
  void OnAdDisplayFailedEvent(const std::string& adUnitId, const sdk::ErrorInfo& errorInfo, const sdk::AdInfo& adInfo);
  void OnAdDisplayedEvent(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void OnAdHiddenEvent(const std::string& adUnitId, const sdk::AdInfo& adInfo);
  void OnAdReceivedRewardEvent(const std::string& adUnitId, const sdk::Reward& reward, const sdk::AdInfo& adInfo);

  std::function<void()> _onRewarded;
  std::shared_ptr<UnitLink> _link = std::make_shared<UnitLink>(this);
};

}  // namespace Tarvik
