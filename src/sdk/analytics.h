// The analytics SDK: an asynchronous dependency check that completes on a worker thread with a
// status, the default app object, and events with string and 64-bit float parameters (plus its
// predefined app-open event). The stand-in appends every event as one JSON line to
// analytics.jsonl in the data directory and keeps the latest ones in memory.
// Depends on: sim_hub.h, sim_config.h, sdk_types.h. LogEvent may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "sdk/sdk_types.h"
#include "sdk/sim_config.h"
#include "sdk/sim_hub.h"

namespace sdk {

struct Parameter {
  std::string name;
  std::variant<std::string, double> value;
};

// The SDK's app object; the toolkit only holds it.
struct AnalyticsApp {
  std::string name = "[DEFAULT]";
};

class Analytics {
 public:
  virtual ~Analytics() = default;
  static constexpr const char* EventAppOpen = "app_open";

  virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) = 0;
  virtual std::shared_ptr<AnalyticsApp> DefaultInstance() = 0;
  virtual void LogEvent(const std::string& name) = 0;
  virtual void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;
};

class SimAnalytics final : public Analytics {
 public:
  SimAnalytics(Hub& hub, ar::Log& log, const AnalyticsSim& config, std::filesystem::path file);

  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) override;
  std::shared_ptr<AnalyticsApp> DefaultInstance() override;
  void LogEvent(const std::string& name) override;
  void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) override;

  // {"event": name, "params": [{"name": ..., "value": ...}, ...], "time": seconds}: the latest
  // JsonLines::kKept, oldest first.
  std::vector<Json> Events() const { return lines_.Records(); }
  const JsonLines& lines() const { return lines_; }
  void SetConfig(const AnalyticsSim& config);

 private:
  Hub& hub_;
  Lane& lane_;
  mutable std::mutex mutex_;
  AnalyticsSim config_;
  std::shared_ptr<AnalyticsApp> app_ = std::make_shared<AnalyticsApp>();
  JsonLines lines_;
};

}  // namespace sdk
