/*
 * Simulates a bidding SDK: the setters record what they were given, and LoadAd notes the request
 * and posts its answer to a lane, where a seeded draw picks success or failure. One mutex guards
 * the config, the record, the dice and the bid counter, and state() hands out a copy.
 */
#include "sdk/header_bidding.h"

#include "sdk/activity.h"

namespace sdk {

SimHeaderBidding::SimHeaderBidding(Hub& hub, const HeaderBiddingSim& config, uint64_t seed)
    : lane_(hub.AddLane("header bidding")), dice_(seed, "header bidding"), config_(config) {}

void SimHeaderBidding::Initialize(const std::string& appId) {
  activity::Request("header bidding", "Initialize");
  std::lock_guard lock(mutex_);
  state_.initialized = true;
  state_.appId = appId;
}

void SimHeaderBidding::SetMediationNetwork(const std::string& network) {
  std::lock_guard lock(mutex_);
  state_.network = network;
}

void SimHeaderBidding::SetUseGeoLocation(bool use) {
  std::lock_guard lock(mutex_);
  state_.geoLocation = use;
}

void SimHeaderBidding::LoadAd(BidRequest request) {
  activity::Request("header bidding", "LoadAd", request.slotId);
  double latency;
  uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    state_.requests.push_back(std::string(request.kind == BidRequest::Kind::Video ? "video " : "banner ") +
                              std::to_string(request.width) + "x" + std::to_string(request.height) + " " +
                              request.slotId);
    // The delay is fixed here, but the success rate and error are read when the answer runs, so a
    // SetConfig in between changes the outcome and not the wait.
    latency = config_.latency;
    // Numbers start at 1 and losing bids use one too; a first, winning bid for slot "a" gets
    // "sim-bid-1-a".
    serial = ++bids_;
  }
  lane_.Post(latency, [this, request = std::move(request), serial] {
    bool won;
    BidError error;
    {
      // Held for the draw only: a callback may call LoadAd again, which takes this same
      // non-recursive mutex.
      std::lock_guard lock(mutex_);
      won = dice_.Chance(config_.success_rate);
      error = {config_.error_code, config_.error_message};
    }
    activity::Callback("header bidding", won ? "onSuccess" : "onFailure", request.slotId);
    if (won) {
      if (request.onSuccess) {
        request.onSuccess(BidResponse{"sim-bid-" + std::to_string(serial) + "-" + request.slotId});
      }
    } else if (request.onFailure) {
      request.onFailure(error);
    }
  });
}

SimHeaderBidding::State SimHeaderBidding::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void SimHeaderBidding::SetConfig(const HeaderBiddingSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

}  // namespace sdk
