// What the game and the toolkit ask of the SDK stand-ins, and what the stand-ins call back, told
// to one observer (the automation interface's `events`). Nothing watches in a normal run: each
// report is then one atomic load, with no allocation and no lock.
//
//   sdk::activity::Request("mediation", "LoadInterstitial", adUnitId);   // in an operation
//   sdk::activity::Callback("mediation", "OnAdLoadedEvent", adUnitId);   // right before raising it
//
// Reports come on whatever thread the request or notification is on. `detail` names the subject
// (an ad unit, an event name) and may be empty; the observer copies what it keeps. The thread a
// notification was handed to is told by the toolkit's hand-over to the main thread: HandOver() on
// the notification's thread, HandledOnMain() when the queued work runs.
// Depends on: nothing. The observer is set and cleared while the lanes are idle (between frames
// on the deterministic clock, or after Stop()).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace sdk {

class ActivityObserver {
 public:
  virtual ~ActivityObserver() = default;
  virtual void Request(std::string_view sdk, std::string_view what, std::string_view detail) = 0;
  virtual void Callback(std::string_view sdk, std::string_view what, std::string_view detail) = 0;
  // Work for the main thread is being queued on this thread: a token naming the latest
  // notification reported on this thread, 0 when there is none.
  virtual uint64_t HandOver() = 0;
  virtual void HandledOnMain(uint64_t token) = 0;
};

namespace activity {

inline std::atomic<ActivityObserver*> observer{nullptr};

inline void SetObserver(ActivityObserver* o) { observer.store(o, std::memory_order_release); }
inline ActivityObserver* Observer() { return observer.load(std::memory_order_acquire); }

inline void Request(std::string_view sdk, std::string_view what, std::string_view detail = {}) {
  if (ActivityObserver* o = Observer()) o->Request(sdk, what, detail);
}
inline void Callback(std::string_view sdk, std::string_view what, std::string_view detail = {}) {
  if (ActivityObserver* o = Observer()) o->Callback(sdk, what, detail);
}

}  // namespace activity
}  // namespace sdk
