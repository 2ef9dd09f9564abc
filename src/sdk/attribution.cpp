#include "sdk/attribution.h"

#include "engine/world.h"
#include "sdk/activity.h"

namespace sdk {

ar::Ref<SingularSDK> SingularSDK::instance;

void SingularSDK::Reflect(ar::FieldTable<SingularSDK>&) {}

void SingularSDK::Awake() {
  instance = this;
  world().DontDestroyOnLoad(&gameObject());
}

void SingularSDK::OnDestroy() {
  if (instance.get() == this) instance = nullptr;
}

SimAttribution::SimAttribution(Hub& hub, ar::Log& log, std::filesystem::path file) : hub_(hub), lines_(std::move(file), log) {}

void SimAttribution::Initialize(const std::string& apiKey, const std::string& secret) {
  // Only whether they were given is kept in view: account values never reach a record.
  activity::Request("attribution", "Initialize");
  had_key_ = !apiKey.empty();
  had_secret_ = !secret.empty();
  initialized_ = true;
  ++initializations_;
  lines_.Append({{"kind", "initialize"}, {"time", hub_.Now()}});
}

void SimAttribution::Event(const std::string& name) {
  activity::Request("attribution", "Event", name);
  lines_.Append({{"kind", "event"}, {"name", name}, {"time", hub_.Now()}});
}

void SimAttribution::AdRevenue(const AdRevenueRecord& r) {
  activity::Request("attribution", "AdRevenue", r.adUnitId);
  lines_.Append({{"kind", "ad_revenue"},
                 {"ad_platform", r.adPlatform},
                 {"currency", r.currency},
                 {"revenue", r.revenue},
                 {"ad_unit_id", r.adUnitId},
                 {"network_name", r.networkName},
                 {"placement_name", r.adPlacementName},
                 {"placement_id", r.placementId},
                 {"ad_type", r.adType},
                 {"time", hub_.Now()}});
}

void SimAttribution::SkanRegisterAppForAdNetworkAttribution() {
  activity::Request("attribution", "SkanRegisterAppForAdNetworkAttribution");
  lines_.Append({{"kind", "skan_register"}, {"time", hub_.Now()}});
}

}  // namespace sdk
