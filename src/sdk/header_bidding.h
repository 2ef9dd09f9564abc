// The header-bidding SDK: initialisation with an app id, the mediation network it works with,
// geolocation, and bid requests for video and banner slots answered on the SDK's own thread with
// a payload (success) or an error object (failure). The stand-in answers after a set latency with
// a seeded success rate.
// Depends on: sim_hub.h, sim_config.h.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace sdk {

struct BidResponse {
  std::string payload;
};

struct BidError {
  int32_t code = 0;
  std::string message;
  // The underlying error object, as handed on to the mediation SDK.
  Json errorObject() const { return Json{{"code", code}, {"message", message}}; }
};

struct BidRequest {
  enum class Kind { Video, Banner };
  Kind kind = Kind::Video;
  int32_t width = 0;
  int32_t height = 0;
  std::string slotId;
  std::function<void(const BidResponse&)> onSuccess;
  std::function<void(const BidError&)> onFailure;
};

class HeaderBidding {
 public:
  virtual ~HeaderBidding() = default;
  virtual void Initialize(const std::string& appId) = 0;
  virtual void SetMediationNetwork(const std::string& network) = 0;
  virtual void SetUseGeoLocation(bool use) = 0;
  // Sends the request; exactly one of its callbacks is called later, on the SDK's thread.
  virtual void LoadAd(BidRequest request) = 0;
};

// The network code that names the ad-mediation SDK to the header-bidding SDK.
inline constexpr const char* kMediationNetworkMax = "APPLOVIN_MAX";

class SimHeaderBidding final : public HeaderBidding {
 public:
  SimHeaderBidding(Hub& hub, const HeaderBiddingSim& config, uint64_t seed);

  void Initialize(const std::string& appId) override;
  void SetMediationNetwork(const std::string& network) override;
  void SetUseGeoLocation(bool use) override;
  void LoadAd(BidRequest request) override;

  struct State {
    bool initialized = false;
    std::string appId;
    std::string network;
    bool geoLocation = false;
    // "video 320x480 slot" / "banner 320x50 slot", in request order.
    std::vector<std::string> requests;
  };
  State state() const;
  void SetConfig(const HeaderBiddingSim& config);

 private:
  Lane& lane_;
  Dice dice_;
  mutable std::mutex mutex_;
  HeaderBiddingSim config_;
  State state_;
  uint64_t bids_ = 0;
};

}  // namespace sdk
