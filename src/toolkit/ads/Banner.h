// The banner unit: asks the ad-mediation SDK for one banner at bannerPosition, shows it at once
// when showBannerOnLoad says so, shows and hides it on request, and creates it again whenever a
// banner load fails (no wait, no count). A header-bidding bid may come first; the creation that
// follows it leaves a banner hidden meanwhile hidden. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/ad_mediation.h"
#include "toolkit/ads/AdTypeBase.h"

namespace Tarvik {

class Banner final : public AdTypeBase {
 public:
  Banner();
  ~Banner() override;

  bool IsReady() override { return true; }
  bool Show() override;
  void Hide();
  bool IsDisplayed() const { return _isBannerDisplayed; }
  void Dispose() override;

  bool isCreated() const { return _isBannerCreated; }

 private:
  std::string _adUnitID() const;
  void CreateMaxBannerAd();
  // `mayShow` false: created, never shown, whatever showBannerOnLoad says.
  void CreateMaxBannerAd(bool mayShow);
  void CreateAfterBid();
  void LoadAPSBanner();
  void OnAdLoadFailed(const std::string& adUnitId, const sdk::ErrorInfo& errorInfo);

  bool _isBannerDisplayed = false;
  bool _isBannerCreated = false;
  bool _hiddenByRequest = false;  // the last Show or Hide was a Hide
  std::shared_ptr<UnitLink> _link = std::make_shared<UnitLink>(this);
};

}  // namespace Tarvik
