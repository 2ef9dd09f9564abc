/*
 * Simulates the analytics SDK. The dependency check is answered later on the object's own lane,
 * while events are turned into JSON lines during the call itself. The mutex guards the replaceable
 * settings and the app pointer; logging an event does not take it.
 */
#include "sdk/analytics.h"

#include "sdk/activity.h"

namespace sdk {

SimAnalytics::SimAnalytics(Hub& hub, ar::Log& log, const AnalyticsSim& config, std::filesystem::path file)
    : hub_(hub), lane_(hub.AddLane("analytics")), config_(config), lines_(std::move(file), log) {}

void SimAnalytics::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  double delay;
  DependencyStatus status;
  {
    // Delay and status are copied at request time, so a SetConfig made while a check is pending
    // does not change its answer.
    std::lock_guard lock(mutex_);
    delay = config_.dependency_delay;
    status = config_.dependency_status;
  }
  activity::Request("analytics", "CheckAndFixDependenciesAsync");
  lane_.Post(delay, [continuation = std::move(continuation), status] {
    activity::Callback("analytics", "CheckAndFixDependenciesAsync");
    // Calling an empty std::function throws, so a missing continuation is skipped.
    if (continuation) continuation(status);
  });
}

std::shared_ptr<AnalyticsApp> SimAnalytics::DefaultInstance() {
  std::lock_guard lock(mutex_);
  return app_;
}

void SimAnalytics::LogEvent(const std::string& name) { LogEvent(name, {}); }

void SimAnalytics::LogEvent(const std::string& name, const std::vector<Parameter>& parameters) {
  activity::Request("analytics", "LogEvent", name);
  const double time = hub_.Now();
  lines_.Write([&](JsonLineWriter& w) {
    w.BeginObject().Field("event", name).Key("params").BeginArray();
    for (const auto& p : parameters) {
      w.BeginObject().Field("name", p.name).Key("value");
      // The variant has two alternatives, so a null here means a double and std::get cannot throw.
      if (const auto* text = std::get_if<std::string>(&p.value)) {
        w.String(*text);
      } else {
        w.Number(std::get<double>(p.value));
      }
      w.EndObject();
    }
    w.EndArray().Field("time", time).EndObject();
  });
}

void SimAnalytics::SetConfig(const AnalyticsSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

}  // namespace sdk
