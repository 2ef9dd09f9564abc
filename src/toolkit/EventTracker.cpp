/*
 * Holds analytics reports back until the SDK is ready, then sends them on. Initialize waits for
 * the toolkit's start-up, asks for a dependency check, and its success leads to
 * OnFirebaseInitialized, which subscribes to ad revenue, logs the app-open event, sets the ready
 * flag and replays the queue. Game reports pass through QueueUnlessReady first; a replayed one
 * re-enters the same method and this time goes out.
 */
#include "toolkit/EventTracker.h"

#include <cstdlib>

#include "toolkit/Lumora.h"
#include "toolkit/LumoraLogger.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_state.h"

namespace Tarvik {

namespace {
ToolkitState::Events& EventsState() { return Toolkit::state().events; }
// Only the address matters: it identifies this class's subscription to the revenue events.
const char kTrackAdRevenueKey = 0;
}

std::string EventTracker::StageText(int stageNum, const std::string& stageName) {
  // The custom "000" format pads the digits, not the sign: -7 is "-007".
  const long long n = stageNum;
  // The wider type lets the lowest int be negated without overflow. The size test also guards the
  // unsigned subtraction: 7 gets two zeros, while 1234 stays as it is.
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return stageName + " " + (n < 0 ? "-" : "") + digits;
}

void EventTracker::AfterSceneLoad() {
  {
    // The lock is released before Initialize, whose isReady call takes it again.
    std::lock_guard lock(EventsState().lock);
    EventsState().isInitialized = false;
  }
  Initialize();
}

void EventTracker::Initialize() {
  if (isReady()) {
    LumoraLogger::Warn("Firebase is already initialized!");
    return;
  }
  if (!Lumora::isInitialized()) {
    // Start-up sets its status to Initialized before running these callbacks, so the second pass
    // gets beyond this check.
    Lumora::OnLumoraInitialized().push_back(&EventTracker::Initialize);
    return;
  }
  sdk::Analytics* firebase = Toolkit::sdks().analytics;
  if (!firebase) return;
  firebase->CheckAndFixDependenciesAsync([firebase](sdk::DependencyStatus status) {
    if (status == sdk::DependencyStatus::Available) {
      // The instance is stored before the ready step, which may replay reports at once.
      EventsState().app = firebase->DefaultInstance();
      OnFirebaseInitialized();
    } else {
      LumoraLogger::Error(std::string("Could not resolve all Firebase dependencies: ") + sdk::DependencyStatusName(status));
    }
  });
}

bool EventTracker::isReady() {
  std::lock_guard lock(EventsState().lock);
  return EventsState().isInitialized;
}

void EventTracker::OnFirebaseInitialized() {
  sdk::Analytics* firebase = Toolkit::sdks().analytics;
  if (!firebase) return;
  {
    // A second dependency check (a second Initialize before the first one answered) must not
    // make a second ready step: the app-open event and the replay happen once per process.
    std::lock_guard lock(EventsState().lock);
    if (EventsState().isInitialized) return;
  }
  if (sdk::AdMediation* max = Toolkit::sdks().mediation) {
    const sdk::HandlerKey key{&kTrackAdRevenueKey, 0};
    for (auto* event : {&max->Interstitial.OnAdRevenuePaidEvent, &max->Rewarded.OnAdRevenuePaidEvent,
                        &max->Banner.OnAdRevenuePaidEvent}) {
      // Removing the key first keeps one subscription per event if this step runs again; a second
      // one would count each impression twice.
      event->Unsubscribe(key);
      event->Subscribe(key, &EventTracker::TrackAdRevenue);
    }
  }
  // Sent while the flag is still false, so reports from other threads go on queuing and cannot
  // overtake it.
  firebase->LogEvent(sdk::Analytics::EventAppOpen);
  std::vector<std::function<void()>> queued;
  {
    // Setting the flag and taking the queue under one lock leaves no gap: a report is either in
    // the batch taken here or finds analytics ready.
    std::lock_guard lock(EventsState().lock);
    EventsState().isInitialized = true;
    queued = std::move(EventsState().onInitialized);
    EventsState().onInitialized.clear();
  }
  // Run without the lock, because each report calls QueueUnlessReady, which takes it.
  for (auto& report : queued) report();
}

bool EventTracker::QueueUnlessReady(std::function<void()> report) {
  // Test and append share one lock; otherwise the queue could be taken between them and the report
  // left behind.
  std::lock_guard lock(EventsState().lock);
  if (EventsState().isInitialized) return false;
  EventsState().onInitialized.push_back(std::move(report));
  return true;
}

void EventTracker::TryStage(int stageNum, const std::string& stageName) {
  // The lambda copies its arguments, as the caller's string may be gone by the replay. For stage 7
  // of "World" the event carries "World" = "World 007".
  if (QueueUnlessReady([stageNum, stageName] { TryStage(stageNum, stageName); })) return;
  if (sdk::Analytics* firebase = Toolkit::sdks().analytics) {
    firebase->LogEvent("Try", {{stageName, StageText(stageNum, stageName)}});
  }
}

void EventTracker::ClearStage(int stageNum, const std::string& stageName) {
  if (stageNum == 10 || stageNum == 20 || stageNum == 30) {
    if (sdk::Attribution* singular = Toolkit::sdks().attribution) singular->Event("Stage_" + std::to_string(stageNum));
  }
  if (QueueUnlessReady([stageNum, stageName] { ClearStage(stageNum, stageName); })) return;
  if (sdk::Analytics* firebase = Toolkit::sdks().analytics) {
    firebase->LogEvent("Clear", {{stageName, StageText(stageNum, stageName)}});
  }
}

void EventTracker::LogCustomEvent(const std::string& eventName, const std::optional<Parameters>& parameters) {
  if (QueueUnlessReady([eventName, parameters] { LogCustomEvent(eventName, parameters); })) return;
  sdk::Analytics* firebase = Toolkit::sdks().analytics;
  if (!firebase) return;
  // Only a missing value takes this path; an empty list goes through the call with parameters
  // below.
  if (!parameters) {
    firebase->LogEvent(eventName);
    return;
  }
  std::vector<sdk::Parameter> params;
  for (const auto& [name, value] : *parameters) params.push_back({name, value});
  firebase->LogEvent(eventName, params);
}

void EventTracker::TrackAdRevenue(const std::string&, const sdk::AdInfo& adInfo) {
  // Impressions before the ready step are dropped, not queued like the game's reports.
  if (!isReady()) return;
  sdk::Analytics* firebase = Toolkit::sdks().analytics;
  if (!firebase) return;
  // Every paid impression comes through here, each banner refresh among them, on the mediation
  // SDK's thread: the parameters are refilled in place, so once their texts have grown a report
  // allocates nothing.
  thread_local std::vector<sdk::Parameter> params{{"ad_platform", std::string("AppLovin")},
                                                  {"ad_source", std::string()},
                                                  {"ad_unit_name", std::string()},
                                                  {"ad_format", std::string()},
                                                  {"value", 0.0},
                                                  {"currency", std::string("USD")}};
  // The indices follow the order of the initialiser above, so changing that order means changing
  // them too. Slots 0 and 5 are constant.
  params[1].value = adInfo.NetworkName;
  params[2].value = adInfo.AdUnitIdentifier;
  params[3].value = adInfo.AdFormat;
  params[4].value = adInfo.Revenue;
  firebase->LogEvent("ad_impression", params);
}

}  // namespace Tarvik
