// The base of every ad unit (AdTypeBase), the base of the two full-screen units
// (FullscreenAdType) with the load-retry constants, and the link through which SDK callbacks that
// were handed to the main thread find their unit.
//
// Units are owned by shared pointers: the ads facade holds each, and a pending retry wait holds
// its unit too, so a disposed unit lives until its last wait has run out. A callback handed over
// before a Dispose but run after it finds the link marked disposed and does nothing, as an
// unsubscribed handler would.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/routine.h"
#include "sdk/event.h"
#include "toolkit/MainThreadDispatcher.h"

namespace Tarvik {

class AdTypeBase : public std::enable_shared_from_this<AdTypeBase> {
 public:
  AdTypeBase() = default;
  virtual ~AdTypeBase() = default;
  AdTypeBase(const AdTypeBase&) = delete;
  AdTypeBase& operator=(const AdTypeBase&) = delete;

  virtual bool IsReady() = 0;
  virtual bool Show() = 0;
  virtual void Dispose() = 0;
};

// Main thread only: read and written where the handed-over callbacks run.
struct UnitLink {
  explicit UnitLink(AdTypeBase* u) : unit(u) {}
  AdTypeBase* unit;
  bool disposed = false;
};

// What the interstitial and the rewarded unit share: waiting longer after each failed load, and
// asking the header-bidding SDK for a bid whose answer goes to the unit's next load.
class FullscreenAdType : public AdTypeBase {
 protected:
  static constexpr int MaxRetryCount = 3;
  static constexpr int RetryInterval = 25;

  // The unit's own load of its format (it skips the call when an ad is ready).
  virtual void Load() = 0;
  // Passes a bid's answer to the mediation SDK for the unit's next load.
  virtual void SetLocalExtraParameter(const std::string& key, nlohmann::json value) = 0;

  // 25, 50, then 75 seconds of real time after each failed load in a row.
  void RetryAfterFailedLoad();
  // The bid answers on the SDK's thread; the unit is touched on the main thread only, and not at
  // all once it has gone. Loads at once when there is no bidding SDK.
  void LoadWithBid(const std::string& slotId, const std::shared_ptr<UnitLink>& link);

  int _retryAttempt = 0;

 private:
  static ar::Routine LoadAfterDelay(std::shared_ptr<FullscreenAdType> self, float delay);
};

// Subscribes `handler` of `unit` to an SDK notification so that it runs on the main thread, and
// only while the unit is neither disposed nor gone.
template <typename Unit, typename... Args, typename... HandlerArgs>
void SubscribeOnMainThread(sdk::Event<Args...>& event, sdk::HandlerKey key, const std::shared_ptr<UnitLink>& link,
                           void (Unit::*handler)(HandlerArgs...)) {
  event.Subscribe(key, HandOverToMainThread<Args...>([link, handler](const std::decay_t<Args>&... args) {
    if (link->unit && !link->disposed) (static_cast<Unit*>(link->unit)->*handler)(args...);
  }));
}

}  // namespace Tarvik
