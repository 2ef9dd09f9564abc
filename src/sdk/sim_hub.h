// The machinery every SDK stand-in shares: a simulated clock, "lanes" (one thread each) that run
// posted callbacks once the clock reaches their time, a seeded dice, and JSON-lines recorders.
//
// The clock is the engine's unscaled real time since start, pushed in once per frame by the
// pump (simulation.h). On the fixed clock that makes every SDK latency a number of frames, so
// tests are deterministic; in synchronous mode the pump also waits until every lane has run what
// is due, so the callbacks of a frame are always in by the time scripts update. Work the game
// posts during a frame (a load, a show) is delivered from the next pump on, even with no latency,
// never half-way through the frame. The callbacks still run on the lanes' own threads, as the
// real SDKs' do; in the browser (kLaneThreads false: its main thread may not wait on the lanes,
// and without threads there are none) the pump runs them on the main thread, every frame,
// whatever the mode, in the order the lanes would.
// Depends on: engine/log, nlohmann-json. Lanes never hold their own lock while a task runs, so a
// task may post more work, block on the toolkit's dispatcher or raise notifications freely.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/threads.h"

namespace ar {
class Log;
}

namespace sdk {

using Json = nlohmann::json;

inline constexpr bool kLaneThreads = ar::kThreads && ar::kMainThreadMayWait;

class Hub;

class Lane {
 public:
  Lane(Hub& hub, std::string name, ar::Log& log);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Runs `task` on this lane once the clock has passed now + delay. Equal times run in post order.
  void Post(double delay, std::function<void()> task);
  const std::string& name() const { return name_; }
  bool OnLane() const {
    return kLaneThreads ? std::this_thread::get_id() == id_.load(std::memory_order_acquire) : running_here_;
  }
  // The name of the lane whose thread calls this; empty on any other thread.
  static std::string_view CurrentName();

 private:
  friend class Hub;
  void Run();
  // Runs one task, its failure logged; the lane's lock is not held.
  void Execute(std::function<void()>& fn);
  // Without lane threads: runs on the calling (main) thread whatever is due, until nothing is.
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
    std::function<void()> fn;
    uint64_t epoch;  // the hub's pump count when posted
    bool from_lane;  // posted by a lane's own task: may run within the same pump
  };
  using Tasks = std::map<std::pair<double, uint64_t>, Task>;
  // The first task that may run now, or end().
  Tasks::iterator Runnable();
  Tasks tasks_;
  uint64_t next_seq_ = 0;
  bool running_ = false;
  bool stop_ = false;
  bool running_here_ = false;  // without lane threads: a task of this lane is running on the main thread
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
// kKept of them, as their JSON text, so a session of any length stays the same size; the file
// has every one.
class JsonLines {
 public:
  static constexpr size_t kKept = 1024;

  JsonLines(std::filesystem::path file, ar::Log& log);
  void Append(Json record);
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
  std::filesystem::path file_;
  ar::Log& log_;
  mutable std::mutex mutex_;
  std::ofstream out_;
  bool failed_ = false;
  std::deque<std::string> kept_;
  uint64_t appended_ = 0;
};

}  // namespace sdk
