// The install-attribution SDK: initialisation with an account key and secret, named events,
// ad-revenue records, registration for the platform's ad-network attribution, and its own scene
// component. The stand-in appends every event and record as one JSON line to attribution.jsonl in
// the data directory and keeps the latest ones in memory. The key and the secret are never written out.
// Depends on: sim_hub.h, engine object/reflect. Event and AdRevenue may be called from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/reflect.h"
#include "sdk/sim_hub.h"

namespace sdk {

struct AdRevenueRecord {
  AdRevenueRecord(std::string adPlatform, std::string currency, double revenue)
      : adPlatform(std::move(adPlatform)), currency(std::move(currency)), revenue(revenue) {}
  AdRevenueRecord& WithAdUnitId(std::string v) { adUnitId = std::move(v); return *this; }
  AdRevenueRecord& WithNetworkName(std::string v) { networkName = std::move(v); return *this; }
  AdRevenueRecord& WithAdPlacementName(std::string v) { adPlacementName = std::move(v); return *this; }
  AdRevenueRecord& WithPlacementId(std::string v) { placementId = std::move(v); return *this; }
  AdRevenueRecord& WithAdType(std::string v) { adType = std::move(v); return *this; }

  std::string adPlatform;
  std::string currency;
  double revenue = 0;
  std::string adUnitId;
  std::string networkName;
  std::string adPlacementName;
  std::string placementId;
  std::string adType;
};

class Attribution {
 public:
  virtual ~Attribution() = default;
  virtual void Initialize(const std::string& apiKey, const std::string& secret) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void Event(const std::string& name) = 0;
  virtual void AdRevenue(const AdRevenueRecord& record) = 0;
  virtual void SkanRegisterAppForAdNetworkAttribution() = 0;
};

// The SDK's scene component; its class-wide instance is the one live object of it.
class SingularSDK final : public ar::Component {
  AR_COMPONENT(SingularSDK)
 public:
  static ar::Ref<SingularSDK> instance;  // main thread only
  void Awake() override;
  void OnDestroy() override;
};

class SimAttribution final : public Attribution {
 public:
  SimAttribution(Hub& hub, ar::Log& log, std::filesystem::path file);

  void Initialize(const std::string& apiKey, const std::string& secret) override;
  bool IsInitialized() const override { return initialized_.load(); }
  void Event(const std::string& name) override;
  void AdRevenue(const AdRevenueRecord& record) override;
  void SkanRegisterAppForAdNetworkAttribution() override;

  // {"kind": "event" | "ad_revenue" | "initialize" | "skan_register", ...}: the latest
  // JsonLines::kKept, oldest first.
  std::vector<Json> Records() const { return lines_.Records(); }
  const JsonLines& lines() const { return lines_; }
  int initializations() const { return initializations_.load(); }
  bool hadKey() const { return had_key_.load(); }
  bool hadSecret() const { return had_secret_.load(); }

 private:
  // A record that has only its kind and time. The keys of every record go in sorted order,
  // as the record files have always had them.
  void Record(const char* kind);

  Hub& hub_;
  std::atomic<bool> initialized_{false};
  std::atomic<int> initializations_{0};
  std::atomic<bool> had_key_{false};
  std::atomic<bool> had_secret_{false};
  JsonLines lines_;
};

}  // namespace sdk
