/*
 * Gives full-screen ad units their two indirect ways to load: again after a failure, or after a
 * header bid. Both end in the unit's own Load on the main thread. A retry keeps the unit alive
 * with a shared pointer, while a bid's answer reaches it through the link and stops if the unit
 * pointer is null.
 */
#include "toolkit/ads/AdTypeBase.h"

#include <algorithm>

#include "sdk/header_bidding.h"
#include "toolkit/toolkit.h"

namespace Tarvik {

void FullscreenAdType::RetryAfterFailedLoad() {
  // The count stops at 3, so a fourth failure in a row waits 3 * 25 = 75 seconds again.
  _retryAttempt = std::min(_retryAttempt + 1, MaxRetryCount);
  MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance();
  if (!dispatcher) return;
  dispatcher->StartCoroutine(LoadAfterDelay(std::static_pointer_cast<FullscreenAdType>(shared_from_this()),
                                            static_cast<float>(_retryAttempt * RetryInterval)));
}

// The wait holds the unit, so a unit disposed meanwhile still answers its last retry.
ar::Routine FullscreenAdType::LoadAfterDelay(std::shared_ptr<FullscreenAdType> self, float delay) {
  co_await ar::WaitForSecondsRealtime(delay);
  self->Load();
}

void FullscreenAdType::LoadWithBid(const std::string& slotId, const std::shared_ptr<UnitLink>& link) {
  sdk::HeaderBidding* aps = Toolkit::sdks().headerBidding;
  if (!aps) {
    Load();
    return;
  }
  sdk::BidRequest request;
  request.kind = sdk::BidRequest::Kind::Video;
  request.width = 320;
  request.height = 480;
  request.slotId = slotId;
  request.onSuccess = HandOverToMainThread<const sdk::BidResponse&>([link](const sdk::BidResponse& response) {
    auto* self = static_cast<FullscreenAdType*>(link->unit);
    if (!self) return;
    self->SetLocalExtraParameter("amazon_ad_response", response.payload);
    self->Load();
  });
  request.onFailure = HandOverToMainThread<const sdk::BidError&>([link](const sdk::BidError& error) {
    auto* self = static_cast<FullscreenAdType*>(link->unit);
    if (!self) return;
    // A failed bid does not cost the load: the error is passed along and Load runs as after a
    // success.
    self->SetLocalExtraParameter("amazon_ad_error", error.errorObject());
    self->Load();
  });
  aps->LoadAd(std::move(request));
}

}  // namespace Tarvik
