// The toolkit's analytics facade. The game reports stage starts (TryStage) and clears
// (ClearStage); the toolkit reports every paid ad impression ("ad_impression"). Analytics starts
// once the toolkit has; reports raised before it is ready are queued and sent in call order right
// after the app-open event. Clears of stage 10, 20 and 30 also go to install attribution, at once,
// whether analytics is ready or not (and again when a queued clear is replayed).
//
// Threads: the game reports on the main thread; the dependency check's continuation, and with it
// the ready step and the replay of the queue, runs on a worker thread; revenue notifications
// arrive on the mediation SDK's thread. The ready flag and the queue are guarded together by one
// lock; the queued reports run after it is released.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ad_mediation.h"
#include "sdk/analytics.h"

namespace Tarvik {

class EventTracker {
 public:
  static void TryStage(int stageNum, const std::string& stageName);
  static void ClearStage(int stageNum, const std::string& stageName);
  // Name/value pairs in the caller's order (a dictionary's enumeration order).
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  // `parameters` may be missing: the event then has no parameters.
  static void LogCustomEvent(const std::string& eventName, const std::optional<Parameters>& parameters);

  // Toolkit only.
  static void Initialize();
  static bool isReady();

  // "{0} {1:000}": the name, a blank and the number with at least three digits.
  static std::string StageText(int stageNum, const std::string& stageName);

 private:
  friend class Toolkit;
  static void AfterSceneLoad();
  static void TrackAdRevenue(const std::string& adUnitID, const sdk::AdInfo& adInfo);
  static void OnFirebaseInitialized();
  // Appends `report` to the queue when analytics is not ready; false when it is ready.
  static bool QueueUnlessReady(std::function<void()> report);
};

}  // namespace Tarvik
