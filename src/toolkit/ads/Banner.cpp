/*
 * Drives one mediation banner from creation to destruction. The constructor either creates it
 * directly or, with a header-bidding key for banners, first asks for a bid; success and failure of
 * that bid both end in CreateAfterBid. Show also creates the banner if that has not happened yet,
 * and a failed load runs the creation again.
 */
#include "toolkit/ads/Banner.h"

#include "sdk/header_bidding.h"
#include "sdk/sdk_types.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

namespace {
// Paired with the unit's address this makes the handler key, so subscribing and unsubscribing must
// use the same number.
constexpr int kLoadFailedSlot = 0;
}

Banner::Banner() {
  LumoraLogger::Info("Createing Banner Ad");
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    // Subscribed before the first creation below, so that a failure of the very first load is
    // reported here too.
    SubscribeOnMainThread(max->Banner.OnAdLoadFailedEvent, {this, kLoadFailedSlot}, _link, &Banner::OnAdLoadFailed);
  }
  AdSettings* ads = LumoraSettings::AdSettings();
  if (ads && ads->HasAPSKey(AdType::Banner)) {
    LoadAPSBanner();
  } else {
    CreateMaxBannerAd();
  }
}

// The bid callbacks share ownership of the link and can run after the unit is gone; the null
// pointer makes them return early.
Banner::~Banner() { _link->unit = nullptr; }

std::string Banner::_adUnitID() const {
  AdSettings* ads = LumoraSettings::AdSettings();
  return ads ? ads->bannerAdUnitId() : std::string();
}

void Banner::CreateMaxBannerAd() { CreateMaxBannerAd(true); }

// With the format switched off this returns before _isBannerCreated is set, so the unit still
// counts as not created.
void Banner::CreateMaxBannerAd(bool mayShow) {
  if (!AdsManager::IsAdTypeActive(AdType::Banner)) return;
  AdSettings* ads = LumoraSettings::AdSettings();
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    max->CreateBanner(_adUnitID(), ads ? ads->bannerPosition : sdk::BannerPosition::BottomCenter);
  }
  // Must be set before Show is called: Show creates the banner while this is false, so with
  // showBannerOnLoad the reverse order would make the two call each other without end.
  _isBannerCreated = true;
  if (mayShow && ads && ads->showBannerOnLoad) Show();
}

void Banner::CreateAfterBid() {
  // A hide asked for while the bid was out is the latest wish: the creation must not undo it.
  CreateMaxBannerAd(!_hiddenByRequest);
}

bool Banner::Show() {
  LumoraLogger::Info("Show Banner");
  if (!_isBannerCreated) {
    LumoraLogger::Info("Banner is not created yet");
    CreateMaxBannerAd();
  }
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->ShowBanner(_adUnitID());
  _isBannerDisplayed = true;
  _hiddenByRequest = false;
  return true;
}

void Banner::Hide() {
  LumoraLogger::Info("Hide Banner");
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->HideBanner(_adUnitID());
  _isBannerDisplayed = false;
  _hiddenByRequest = true;
}

void Banner::OnAdLoadFailed(const std::string&, const sdk::ErrorInfo& errorInfo) {
  const char* name = sdk::MediationErrorCodeName(errorInfo.Code);
  // A code for which no name comes back is logged as its number.
  LumoraLogger::Info("Banner ad failed to load with error code: " + (name ? std::string(name) : std::to_string(errorInfo.Code)) +
                     ", and message: " + errorInfo.Message);
  CreateMaxBannerAd();
}

void Banner::LoadAPSBanner() {
  LumoraLogger::Info("Loading APS Banner");
  sdk::HeaderBidding* aps = Toolkit::sdks().headerBidding;
  AdSettings* ads = LumoraSettings::AdSettings();
  if (!aps || !ads) {
    CreateMaxBannerAd();
    return;
  }
  std::shared_ptr<UnitLink> link = _link;
  sdk::BidRequest request;
  request.kind = sdk::BidRequest::Kind::Banner;
  request.width = 320;
  request.height = 50;
  request.slotId = ads->apsBannerSlotId();
  request.onSuccess = HandOverToMainThread<const sdk::BidResponse&>([link](const sdk::BidResponse& response) {
    auto* self = static_cast<Banner*>(link->unit);
    if (!self) return;
    if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
      // Attached before CreateAfterBid, so the bid is already on the ad unit when mediation is
      // asked for the banner.
      max->SetBannerLocalExtraParameter(self->_adUnitID(), "amazon_ad_response", response.payload);
    }
    self->CreateAfterBid();
  });
  // A failed bid costs no banner: the error object is attached in place of the response and
  // creation goes on.
  request.onFailure = HandOverToMainThread<const sdk::BidError&>([link](const sdk::BidError& error) {
    auto* self = static_cast<Banner*>(link->unit);
    if (!self) return;
    if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
      max->SetBannerLocalExtraParameter(self->_adUnitID(), "amazon_ad_error", error.errorObject());
    }
    self->CreateAfterBid();
  });
  aps->LoadAd(std::move(request));
}

void Banner::Dispose() {
  _link->disposed = true;
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->Banner.OnAdLoadFailedEvent.Unsubscribe({this, kLoadFailedSlot});
  LumoraLogger::Info("Disposing Banner Ad");
  // Hide also clears _isBannerDisplayed, so IsDisplayed answers false for a disposed unit.
  Hide();
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) max->DestroyBanner(_adUnitID());
}

}  // namespace Tarvik
