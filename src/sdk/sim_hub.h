// The machinery every SDK stand-in shares: a simulated clock, "lanes" (one thread each) that run
// posted callbacks once the clock reaches their time, a seeded dice, and JSON-lines recorders.
//
// The clock is the engine's unscaled real time since start, pushed in once per frame by the
// pump (simulation.h). On the fixed clock that makes every SDK latency a number of frames, so
// tests are deterministic; in synchronous mode the pump also waits until every lane has run what
// is due, so the callbacks of a frame are always in by the time scripts update. Work the game
// posts during a frame (a load, a show) is delivered from the next pump on, even with no latency,
// never half-way through the frame. The callbacks still run on the lanes' own threads, as the
// real SDKs' do; in a build without threads (ar::kThreads) the pump runs them on the main thread,
// every frame, whatever the mode.
// Depends on: engine/log, nlohmann-json. Lanes never hold their own lock while a task runs, so a
// task may post more work, block on the toolkit's dispatcher or raise notifications freely.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/threads.h"
#include "sdk/json_line.h"

namespace ar {
class Log;
}

namespace sdk {

using Json = nlohmann::json;

class Hub;

// A posted task's callable. One whose captures fit kInline bytes (the usual: the stand-in, an ad
// unit, a counter) lives inside the task, so posting it touches no heap; a bigger one goes to the
// heap. Move-only: a task runs once.
class Work {
 public:
  static constexpr size_t kInline = 64;

  Work() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Work>>>
  Work(F&& f) {  // NOLINT: lambdas convert, as they did to std::function
    using T = std::decay_t<F>;
    if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<T>) {
      new (storage_) T(std::forward<F>(f));
      ops_ = &kInlineOps<T>;
    } else {
      new (storage_) T*(new T(std::forward<F>(f)));
      ops_ = &kHeapOps<T>;
    }
  }
  Work(Work&& other) noexcept { Take(other); }
  Work& operator=(Work&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() { Reset(); }

  void operator()() {
    if (!ops_) throw std::bad_function_call();
    ops_->call(storage_);
  }
  explicit operator bool() const { return ops_ != nullptr; }
  void Reset() {
    if (ops_) ops_->destroy(storage_);
    ops_ = nullptr;
  }

 private:
  struct Ops {
    void (*call)(void* storage);
    void (*move)(void* from, void* to);  // and ends `from`
    void (*destroy)(void* storage);
  };
  template <typename T>
  static constexpr Ops kInlineOps{
      [](void* s) { (*static_cast<T*>(s))(); },
      [](void* from, void* to) {
        new (to) T(std::move(*static_cast<T*>(from)));
        static_cast<T*>(from)->~T();
      },
      [](void* s) { static_cast<T*>(s)->~T(); }};
  template <typename T>
  static constexpr Ops kHeapOps{
      [](void* s) { (**static_cast<T**>(s))(); },
      [](void* from, void* to) { new (to) T*(*static_cast<T**>(from)); },
      [](void* s) { delete *static_cast<T**>(s); }};

  void Take(Work& other) noexcept {
    ops_ = other.ops_;
    if (ops_) ops_->move(other.storage_, storage_);
    other.ops_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[kInline];
  const Ops* ops_ = nullptr;
};

class Lane {
 public:
  Lane(Hub& hub, std::string name, ar::Log& log);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Runs `task` on this lane once the clock has passed now + delay. Equal times run in post order.
  void Post(double delay, Work task);
  const std::string& name() const { return name_; }
  bool OnLane() const {
    return ar::kThreads ? std::this_thread::get_id() == id_.load(std::memory_order_acquire) : running_here_;
  }
  // The name of the lane whose thread calls this; empty on any other thread.
  static std::string_view CurrentName();

 private:
  friend class Hub;
  void Run();
  // Runs one task, its failure logged; the lane's lock is not held.
  void Execute(Work& fn);
  // Without threads: runs on the calling (main) thread whatever is due, until nothing is.
  void RunDue();
  void Wake();
  void WaitIdle();
  void Stop();

  Hub& hub_;
  std::string name_;
  ar::Log& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  struct Task {
    Work fn;
    uint64_t epoch;  // the hub's pump count when posted
    bool from_lane;  // posted by a lane's own task: may run within the same pump
  };
  using Tasks = std::map<std::pair<double, uint64_t>, Task>;
  // The first task that may run now, or end().
  Tasks::iterator Runnable();
  // Keeps a run task's node for a later post; the lock is held.
  void Recycle(Tasks::node_type node);
  Tasks tasks_;
  // Nodes of tasks that have run, kept for the next posts: a lane that posts as fast as it runs
  // (a banner's refresh) stops allocating once it has a few.
  std::vector<Tasks::node_type> spare_;
  uint64_t next_seq_ = 0;
  bool running_ = false;
  bool stop_ = false;
  bool running_here_ = false;  // without threads: a task of this lane is running on the main thread
  std::thread thread_;
  std::atomic<std::thread::id> id_{};
};

class Hub {
 public:
  explicit Hub(ar::Log& log) : log_(log) {}
  ~Hub() { Stop(); }
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  Lane& AddLane(std::string name);

  double Now() const { return now_.load(std::memory_order_acquire); }
  bool OnAnyLane() const;
  // Moves the clock forward (never back) and wakes the lanes; in synchronous mode returns only
  // when nothing due is left on any lane.
  void Advance(double now);
  void SetSynchronous(bool synchronous) { synchronous_.store(synchronous); }
  bool synchronous() const { return synchronous_.load(); }
  // Until no lane has work due now (also work that lanes post to each other meanwhile).
  void WaitIdle();
  // Joins every lane; pending work is dropped. Idempotent.
  void Stop();

 private:
  friend class Lane;
  ar::Log& log_;
  std::atomic<double> now_{0};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> posts_{0};
  std::atomic<bool> synchronous_{true};
  std::vector<std::unique_ptr<Lane>> lanes_;
  bool stopped_ = false;
};

// Seeded randomness per stand-in: the same seed and the same calls give the same draws.
class Dice {
 public:
  Dice(uint64_t seed, std::string_view stream);
  // True with probability p (p <= 0 never, p >= 1 always, without a draw).
  bool Chance(double p);
  double Uniform(double lo, double hi);

 private:
  std::mutex mutex_;
  std::mt19937_64 rng_;
};

// Records appended as one JSON line each to a file (when given). Memory holds only the latest
// kKept of them, as their JSON text, in slots made once with room for a usual record: a session
// of any length stays the same size, and a record written in a frame touches no heap. The file
// has every one.
class JsonLines {
 public:
  static constexpr size_t kKept = 1024;
  // Room each kept record has from the start; a longer one grows its slot, once.
  static constexpr size_t kSlotBytes = 384;

  JsonLines(std::filesystem::path file, ar::Log& log);
  // Appends the record `fill` writes (one object) as the next line. Any thread; a `fill` that
  // throws appends nothing.
  template <typename Fill>
  void Write(Fill&& fill) {
    std::lock_guard lock(mutex_);
    line_.clear();
    JsonLineWriter writer(line_, &escaper_);
    fill(writer);
    Commit();
  }
  // The kept records, oldest first.
  std::vector<Json> Records() const;
  // The kept records appended since `cursor` (a count of appends, 0 at the start), oldest first;
  // moves `cursor` past the last one. Records no longer kept are skipped.
  std::vector<Json> RecordsSince(uint64_t& cursor) const;
  // Records appended so far, kept or not.
  uint64_t appended() const;
  const std::filesystem::path& file() const { return file_; }
  void Clear();

 private:
  // Writes line_ to the file and keeps it in place of the oldest; the lock is held.
  void Commit();

  std::filesystem::path file_;
  ar::Log& log_;
  mutable std::mutex mutex_;
  std::ofstream out_;
  bool failed_ = false;
  std::string line_;  // the record being written
  JsonEscaper escaper_{line_};
  std::vector<std::string> kept_;  // a ring of kKept slots
  size_t first_ = 0;  // the slot of the oldest kept record
  size_t count_ = 0;
  uint64_t appended_ = 0;
};

}  // namespace sdk
