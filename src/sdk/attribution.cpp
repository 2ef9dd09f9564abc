/*
 * Simulates the attribution SDK. Each call stamps the hub's time and writes one JSON line whose
 * kind tells the records apart; the scene component separately tracks its one live instance.
 * Initialisation state sits in atomics, so it can be read from other threads without a lock.
 */
#include "sdk/attribution.h"

#include "engine/world.h"
#include "sdk/activity.h"

namespace sdk {

ar::Ref<SingularSDK> SingularSDK::instance;

void SingularSDK::Reflect(ar::FieldTable<SingularSDK>&) {}

void SingularSDK::Awake() {
  // A later component takes over the slot from an earlier one.
  instance = this;
  world().DontDestroyOnLoad(&gameObject());
}

void SingularSDK::OnDestroy() {
  // Clears the slot only if it still points here: when A wakes, then B, destroying A leaves B in
  // place.
  if (instance.get() == this) instance = nullptr;
}

SimAttribution::SimAttribution(Hub& hub, ar::Log& log, std::filesystem::path file) : hub_(hub), lines_(std::move(file), log) {}

void SimAttribution::Initialize(const std::string& apiKey, const std::string& secret) {
  // Only whether they were given is kept in view: account values never reach a record.
  activity::Request("attribution", "Initialize");
  // Each call overwrites both flags, so a second one with an empty key turns had_key_ false again.
  // They are set before initialized_, so a thread that sees the first initialisation also sees its
  // flags.
  had_key_ = !apiKey.empty();
  had_secret_ = !secret.empty();
  initialized_ = true;
  ++initializations_;
  Record("initialize");
}

void SimAttribution::Event(const std::string& name) {
  activity::Request("attribution", "Event", name);
  const double time = hub_.Now();
  lines_.Write([&](JsonLineWriter& w) { w.BeginObject().Field("kind", "event").Field("name", name).Field("time", time).EndObject(); });
}

void SimAttribution::AdRevenue(const AdRevenueRecord& r) {
  activity::Request("attribution", "AdRevenue", r.adUnitId);
  const double time = hub_.Now();
  lines_.Write([&](JsonLineWriter& w) {
    w.BeginObject()
        .Field("ad_platform", r.adPlatform)
        .Field("ad_type", r.adType)
        .Field("ad_unit_id", r.adUnitId)
        .Field("currency", r.currency)
        .Field("kind", "ad_revenue")
        .Field("network_name", r.networkName)
        .Field("placement_id", r.placementId)
        .Field("placement_name", r.adPlacementName)
        .Field("revenue", r.revenue)
        .Field("time", time)
        .EndObject();
  });
}

void SimAttribution::SkanRegisterAppForAdNetworkAttribution() {
  activity::Request("attribution", "SkanRegisterAppForAdNetworkAttribution");
  Record("skan_register");
}

void SimAttribution::Record(const char* kind) {
  const double time = hub_.Now();
  lines_.Write([&](JsonLineWriter& w) { w.BeginObject().Field("kind", kind).Field("time", time).EndObject(); });
}

}  // namespace sdk
