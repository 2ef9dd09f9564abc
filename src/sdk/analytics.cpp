#include "sdk/analytics.h"

#include "sdk/activity.h"

namespace sdk {

SimAnalytics::SimAnalytics(Hub& hub, ar::Log& log, const AnalyticsSim& config, std::filesystem::path file)
    : hub_(hub), lane_(hub.AddLane("analytics")), config_(config), lines_(std::move(file), log) {}

void SimAnalytics::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
  double delay;
  DependencyStatus status;
  {
    std::lock_guard lock(mutex_);
    delay = config_.dependency_delay;
    status = config_.dependency_status;
  }
  activity::Request("analytics", "CheckAndFixDependenciesAsync");
  lane_.Post(delay, [continuation = std::move(continuation), status] {
    activity::Callback("analytics", "CheckAndFixDependenciesAsync");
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
  Json params = Json::array();
  for (const auto& p : parameters) {
    Json value = std::holds_alternative<std::string>(p.value) ? Json(std::get<std::string>(p.value))
                                                              : Json(std::get<double>(p.value));
    params.push_back({{"name", p.name}, {"value", std::move(value)}});
  }
  lines_.Append({{"event", name}, {"params", std::move(params)}, {"time", hub_.Now()}});
}

void SimAnalytics::SetConfig(const AnalyticsSim& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

}  // namespace sdk
