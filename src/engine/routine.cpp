#include "engine/routine.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/object.h"
#include "engine/time.h"

namespace ar {

namespace {
constexpr uint64_t kIndexBits = 32;
size_t IndexOf(uint64_t id) { return static_cast<size_t>(id & ((uint64_t{1} << kIndexBits) - 1)); }
}  // namespace

bool StopToken::stop_requested() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void StopSource::request_stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->wake.notify_all();
}

bool SleepUnlessStopped(const StopToken& stop, std::chrono::milliseconds duration) {
  if (!stop.state_) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  StopToken::State& state = *stop.state_;
  // On the main thread waiting would freeze the game, and nothing it waits for could happen
  // meanwhile.
  if (state.on_main_thread) return false;
  std::unique_lock lock(state.mutex);
  return !state.wake.wait_for(lock, duration, [&state] { return state.stopped; });
}

RoutineScheduler::RoutineScheduler(Time& time, Log& log) : time_(time), log_(log) {
  slots_.reserve(64);
}

RoutineScheduler::~RoutineScheduler() { StopEverything(); }

RoutineHandle RoutineScheduler::Start(Component& owner, Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  size_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = slots_.size();
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.handle = h;
  slot.owner = Ref<Component>(&owner);
  slot.id = (next_id_++ << kIndexBits) | index;
  ++live_;
  ++owner.running_routines_;
  const uint64_t id = slot.id;
  // The body already ran up to its first wait (or to its end) inside the call that made it.
  if (!Arm(slot)) {
    Finish(index);
    return {};
  }
  return RoutineHandle(id);
}

bool RoutineScheduler::Arm(Slot& slot) {
  auto& promise = slot.handle.promise();
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      log_.Exception(std::string("routine on '") + (slot.owner ? slot.owner->name() : "?") +
                     "' failed: " + e.what() + (slot.owner ? NameMissingReference(*slot.owner, e) : ""));
    } catch (...) {
      log_.Exception("routine failed with an unknown error");
    }
    return false;
  }
  if (slot.handle.done()) return false;
  PendingWait& w = promise.wait;
  slot.kind = w.kind;
  slot.frame = time_.frameCount();
  switch (w.kind) {
    case WaitKind::ScaledSeconds: slot.wake = time_.time() + w.seconds; break;
    case WaitKind::RealSeconds: slot.wake = time_.realtimeSinceStartup() + w.seconds; break;
    case WaitKind::Routine: slot.awaited = w.routine_id; break;
    case WaitKind::Worker: {
      if (!slot.worker) slot.worker = std::make_unique<Worker>();
      Worker* worker = slot.worker.get();
      worker->done = false;
      worker->stop = workers_on_main_ ? StopSource::OnMainThread() : StopSource();
      if (w.poll && workers_on_main_) {
        // Asked at once, as a worker thread would, then from the routine step at its times.
        worker->poll = std::move(w.poll);
        worker->interval = w.interval;
        worker->next_poll = time_.realtimeSinceStartup();
        StepPoll(*worker);
        break;
      }
      if (w.poll) {
        w.work = [poll = std::move(w.poll), interval = w.interval](StopToken stop) {
          while (!stop.stop_requested() && !poll()) {
            if (!SleepUnlessStopped(stop, interval)) return;
          }
        };
      }
      auto task = [worker, work = std::move(w.work), stop = worker->stop.token()]() mutable {
        try {
          work(stop);
        } catch (...) {
          // The routine resumes either way; the task reports its own failure through its state.
        }
        worker->done.store(true, std::memory_order_release);
      };
      if (workers_on_main_) {
        task();
      } else {
        worker->thread = std::thread(std::move(task));
      }
      break;
    }
    case WaitKind::Frame:
    case WaitKind::None: break;
  }
  w.kind = WaitKind::None;
  return true;
}

bool RoutineScheduler::Ready(const Slot& slot) const {
  switch (slot.kind) {
    case WaitKind::None:
    case WaitKind::Frame: return time_.frameCount() > slot.frame;
    case WaitKind::ScaledSeconds: return time_.frameCount() > slot.frame && time_.time() >= slot.wake;
    case WaitKind::RealSeconds:
      return time_.frameCount() > slot.frame && time_.realtimeSinceStartup() >= slot.wake;
    case WaitKind::Routine: return !IsRunning(RoutineHandle(slot.awaited));
    case WaitKind::Worker: return slot.worker->done.load(std::memory_order_acquire);
  }
  return false;
}

void RoutineScheduler::StepPoll(Worker& worker) {
  const double now = time_.realtimeSinceStartup();
  if (now < worker.next_poll) return;
  bool done = true;
  try {
    done = worker.poll();
  } catch (...) {
    // The routine resumes either way, as after a worker thread's failed task.
  }
  if (done) {
    worker.poll = nullptr;
    worker.done.store(true, std::memory_order_release);
    return;
  }
  worker.next_poll = now + std::chrono::duration<double>(worker.interval).count();
}

void RoutineScheduler::ResumeReady() {
  // Routines started during this step wait for the next frame: they get slots past `count` or
  // reuse freed ones whose frame is the current one.
  const size_t count = slots_.size();
  for (size_t i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    if (!slot.handle) continue;
    if (!slot.owner) {
      Finish(i);
      continue;
    }
    if (slot.kind == WaitKind::Worker && slot.worker->poll) StepPoll(*slot.worker);
    if (!Ready(slot)) continue;
    if (slot.kind == WaitKind::Worker && slot.worker->thread.joinable()) slot.worker->thread.join();
    resuming_ = i;
    slot.handle.resume();
    resuming_ = SIZE_MAX;
    // The resumed body may have started routines (growing slots_) or stopped this one.
    Slot& after = slots_[i];
    if (after.cancelled || !Arm(after)) Finish(i);
  }
}

void RoutineScheduler::Finish(size_t index) {
  Slot& slot = slots_[index];
  if (!slot.handle) return;
  if (index == resuming_) {
    // Destroying the frame that is running would pull the stack from under it.
    slot.cancelled = true;
    return;
  }
  if (slot.worker && slot.worker->thread.joinable()) {
    // The task may be writing into the routine's frame: it must end before the frame goes. It is
    // asked to stop first, so a task waiting on a service that will never answer ends too.
    slot.worker->stop.request_stop();
    slot.worker->thread.join();
  }
  if (slot.worker) slot.worker->poll = nullptr;
  Routine::Handle h = std::exchange(slot.handle, {});
  if (Component* owner = slot.owner.get()) --owner->running_routines_;
  slot.owner = nullptr;
  slot.id = 0;
  slot.kind = WaitKind::None;
  slot.cancelled = false;
  --live_;
  free_.push_back(index);
  h.destroy();
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
  if (!handle) return;
  const size_t index = IndexOf(handle.id());
  if (index < slots_.size() && slots_[index].id == handle.id()) Finish(index);
}

void RoutineScheduler::StopAll(Component& owner) {
  if (owner.running_routines_ == 0) return;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].handle && slots_[i].owner.get() == &owner) Finish(i);
  }
}

bool RoutineScheduler::IsRunning(const RoutineHandle& handle) const {
  if (!handle) return false;
  const size_t index = IndexOf(handle.id());
  return index < slots_.size() && slots_[index].id == handle.id() && slots_[index].handle;
}

void RoutineScheduler::StopEverything() {
  for (size_t i = 0; i < slots_.size(); ++i) Finish(i);
}

}  // namespace ar
