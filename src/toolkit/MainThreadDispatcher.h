// Runs queued actions on the engine's main thread, first in first out, once per frame. Any
// thread may queue; the queue's lock is held for the whole drain, so an action queued from
// another thread during a drain waits for the drain's end, and one queued by a running action
// (main thread, the lock is re-entrant) runs in the same drain. An action that throws leaves the
// drain (the engine logs it); those behind it stay queued for the next frame.
//
// The one dispatcher lives on its own scene object "TarvikMainThreadDispatcher", which survives
// scene loads; Instance() creates it on first use, which must be on the main thread. From another
// thread Instance() only reads the held one (an atomic pointer), so it gives none, with an error
// line, when it was never made. The dispatcher lives until the world goes, after the SDK threads
// that queue onto it have stopped.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "engine/reflect.h"
#include "engine/routine.h"

namespace Tarvik {

class MainThreadDispatcher final : public ar::Component {
  AR_COMPONENT(MainThreadDispatcher)
 public:
  static constexpr const char* kObjectName = "TarvikMainThreadDispatcher";

  static MainThreadDispatcher* Instance();

  void Enqueue(std::function<void()> action);
  // Queues the start of a routine on the dispatcher's object; the routine is made when it starts.
  void EnqueueRoutine(std::function<ar::Routine()> routine);

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  size_t queued();

 private:
  std::recursive_mutex _lock;
  std::deque<std::function<void()>> _commands;
};

// Wraps an SDK notification handler so that it runs on the main thread: the arguments are copied
// where the notification arrives and the handler is queued on the dispatcher.
template <typename... Args, typename Handler>
std::function<void(Args...)> HandOverToMainThread(Handler handler) {
  return [handler = std::move(handler)](Args... args) {
    MainThreadDispatcher* dispatcher = MainThreadDispatcher::Instance();
    if (!dispatcher) return;
    dispatcher->Enqueue([handler, ... copies = std::decay_t<Args>(args)]() { handler(copies...); });
  };
}

}  // namespace Tarvik
