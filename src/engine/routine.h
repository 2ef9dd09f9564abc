// Resumable routines: C++20 coroutines started on a component, the way the scripts' timed
// sequences are written ("wait 1 second, then..."). They run on game time, never wall time, so a
// test drives them with the fixed clock.
//
//   Routine Cor_Start() {
//     co_await WaitForSeconds(1.0f);
//     ...
//   }
//   StartCoroutine(Cor_Start());
//
// Rules: starting one runs it at once up to its first wait; waiting routines resume after Update,
// on the main thread only; a routine stops when its component's object is destroyed or
// deactivated, or by StopCoroutine / StopAllCoroutines. A worker task runs on its own thread and
// its continuation resumes on the main thread; stopping its routine asks the task to stop and
// waits for it, so a task that may wait long takes the stop token and sleeps with
// SleepUnlessStopped. A task that waits for something outside is best written as a poll
// (PollOnWorker): where worker tasks run on the main thread (the browser build without threads),
// a poll is asked from the routine step at its times, where a sleeping task could not wait at all.
// Depends on: ref.h, threads.h. Main thread only, except the body of a worker task.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/coroutine.h"
#include "engine/ref.h"
#include "engine/threads.h"

namespace ar {

class Component;
class Time;
class Log;

// A worker task's stop request. Our own rather than std::stop_token and std::jthread, which the
// phones' standard library (libc++ 14) does not have.
class StopToken {
 public:
  StopToken() = default;
  bool stop_requested() const;

 private:
  friend class StopSource;
  friend bool SleepUnlessStopped(const StopToken& stop, std::chrono::milliseconds duration);
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool on_main_thread = false;  // the task runs on the main thread, which must not sleep
  };
  explicit StopToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // none: never stopped
};

class StopSource {
 public:
  StopSource() : state_(std::make_shared<StopToken::State>()) {}
  // For a task run on the main thread: SleepUnlessStopped reports a stop at once there.
  static StopSource OnMainThread() {
    StopSource source;
    source.state_->on_main_thread = true;
    return source;
  }
  StopToken token() const { return StopToken(state_); }
  // Wakes a task sleeping in SleepUnlessStopped at once.
  void request_stop();

 private:
  std::shared_ptr<StopToken::State> state_;
};

enum class WaitKind : uint8_t { None, Frame, ScaledSeconds, RealSeconds, Worker, Routine };

struct PendingWait {
  WaitKind kind = WaitKind::None;
  double seconds = 0;
  uint64_t routine_id = 0;
  std::function<void(StopToken)> work;
  std::function<bool()> poll;  // a worker wait asked again every `interval` until it is true
  std::chrono::milliseconds interval{0};
};

struct Routine {
  struct promise_type {
    PendingWait wait;
    std::exception_ptr error;

    Routine get_return_object() { return Routine{co::coroutine_handle<promise_type>::from_promise(*this)}; }
    co::suspend_never initial_suspend() noexcept { return {}; }
    co::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    // Frames are recycled: scripts start short routines (a popup's float, a blink) all the time.
    AR_RECYCLED
  };
  using Handle = co::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle(h) {}
  Routine(Routine&& o) noexcept : handle(std::exchange(o.handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle) handle.destroy();
      handle = std::exchange(o.handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() {
    if (handle) handle.destroy();
  }
  Handle Release() { return std::exchange(handle, {}); }

  Handle handle;
};

namespace detail {
struct WaitAwaiter {
  PendingWait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { h.promise().wait = std::move(wait); }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in the next frame's routine step.
inline detail::WaitAwaiter NextFrame() { return {{WaitKind::Frame}}; }
// Resumes once `seconds` of scaled game time have passed (at the first frame at or after it).
inline detail::WaitAwaiter WaitForSeconds(float seconds) {
  return {{WaitKind::ScaledSeconds, seconds}};
}
// The same on unscaled time: keeps running while the game's time scale is 0.
inline detail::WaitAwaiter WaitForSecondsRealtime(float seconds) {
  return {{WaitKind::RealSeconds, seconds}};
}
// Runs `work` on a worker thread; the routine resumes on the main thread after it returned.
// `work` must not touch scene objects. It may take a StopToken: the token is stopped when
// the routine is (its owner destroyed or deactivated, the world torn down), and the stop waits
// until `work` has returned, so a task that waits on something outside must watch the token.
template <typename Work>
detail::WaitAwaiter RunOnWorker(Work work) {
  if constexpr (std::is_invocable_v<Work&, StopToken>) {
    return {{WaitKind::Worker, 0, 0, std::move(work)}};
  } else {
    return {{WaitKind::Worker, 0, 0, [work = std::move(work)](StopToken) mutable { work(); }}};
  }
}

// Waits until `done` returns true, asking it at once and then every `interval`, on a worker thread
// (or, where worker tasks run on the main thread, from the routine step once that much unscaled
// time has passed); the routine resumes on the main thread after it said so, or once it threw.
// `done` must not touch scene objects. Stopping the routine ends the poll.
inline detail::WaitAwaiter PollOnWorker(std::chrono::milliseconds interval, std::function<bool()> done) {
  PendingWait wait{WaitKind::Worker};
  wait.poll = std::move(done);
  wait.interval = interval;
  return {std::move(wait)};
}

// For worker tasks: sleeps for `duration` unless `stop` is stopped first (at once when it already
// is). False when it was stopped.
bool SleepUnlessStopped(const StopToken& stop, std::chrono::milliseconds duration);

// Names a started routine. Awaiting it waits until that routine has finished or stopped.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(uint64_t id) : id_(id) {}
  uint64_t id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

  bool await_ready() const noexcept { return id_ == 0; }
  void await_suspend(Routine::Handle h) const { h.promise().wait = {WaitKind::Routine, 0, id_}; }
  void await_resume() const noexcept {}

 private:
  uint64_t id_ = 0;
};

// Owned by the world; holds every running routine.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(Time& time, Log& log);
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  RoutineHandle Start(Component& owner, Routine routine);
  void Stop(const RoutineHandle& handle);
  void StopAll(Component& owner);
  // The routine step of a frame: resumes every routine whose wait is over.
  void ResumeReady();
  bool IsRunning(const RoutineHandle& handle) const;
  size_t running() const { return live_; }
  void StopEverything();
  // Where worker tasks run: on threads of their own, or on the main thread, as the browser build
  // without threads must. Tests choose the main thread to cover that build. Set it while no
  // worker task runs.
  void SetWorkersOnMainThread(bool on) { workers_on_main_ = on; }

 private:
  struct Worker {
    std::thread thread;
    StopSource stop;
    std::atomic<bool> done{false};
    // A poll stepped on the main thread, and when it is asked next (unscaled time).
    std::function<bool()> poll;
    std::chrono::milliseconds interval{0};
    double next_poll = 0;
    // A joinable std::thread would end the process when destroyed.
    ~Worker() {
      if (!thread.joinable()) return;
      stop.request_stop();
      thread.join();
    }
  };
  struct Slot {
    Routine::Handle handle;
    Ref<Component> owner;
    uint64_t id = 0;
    WaitKind kind = WaitKind::None;
    double wake = 0;
    int64_t frame = 0;  // frame in which the wait began
    uint64_t awaited = 0;
    bool cancelled = false;  // stopped from inside its own body; finished once it suspends
    std::unique_ptr<Worker> worker;
  };

  // Reads the wait the routine just suspended on and arms its slot; false once it is finished.
  bool Arm(Slot& slot);
  void Finish(size_t index);
  bool Ready(const Slot& slot) const;
  // Asks a main-thread poll whose time has come; marks its worker done once it says so.
  void StepPoll(Worker& worker);

  Time& time_;
  Log& log_;
  std::vector<Slot> slots_;
  std::vector<size_t> free_;
  uint64_t next_id_ = 1;
  size_t live_ = 0;
  size_t resuming_ = SIZE_MAX;
  bool workers_on_main_ = !kThreads;
};

}  // namespace ar
