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
#include <utility>

#include "sdk/event.h"
#include "toolkit/main_thread_dispatcher.h"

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

class FullscreenAdType : public AdTypeBase {
 protected:
  static constexpr int MaxRetryCount = 3;
  static constexpr int RetryInterval = 25;
  int _retryAttempt = 0;
};

// Main thread only: read and written where the handed-over callbacks run.
struct UnitLink {
  explicit UnitLink(AdTypeBase* u) : unit(u) {}
  AdTypeBase* unit;
  bool disposed = false;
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
