/*
 * Runs posted callbacks in step with a simulated clock, and supplies seeded random draws and a
 * JSON-lines recorder. Lane::Post files a task under its due time; Hub::Advance moves the clock,
 * raises the epoch and wakes the lanes, which take out runnable tasks under their lock and run
 * them without it. The hub's atomic clock, epoch and post count tie the lanes together.
 */
#include "sdk/sim_hub.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/random.h"

namespace sdk {

// ---- Lane ----

Lane::Lane(Hub& hub, std::string name, ar::Log& log) : hub_(hub), name_(std::move(name)), log_(log) {
  if constexpr (kLaneThreads) {
    // Started in the body, once the members Run uses are initialised.
    thread_ = std::thread([this] { Run(); });
    id_.store(thread_.get_id(), std::memory_order_release);
  }
}

Lane::~Lane() { Stop(); }

void Lane::Post(double delay, std::function<void()> task) {
  const double at = hub_.Now() + (delay > 0 ? delay : 0);
  const bool from_lane = hub_.OnAnyLane();
  const uint64_t epoch = hub_.epoch_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    // The sequence number keeps tasks with equal times in post order and their keys distinct.
    tasks_.emplace(std::make_pair(at, next_seq_++), Task{std::move(task), epoch, from_lane});
  }
  hub_.posts_.fetch_add(1, std::memory_order_acq_rel);
  wake_.notify_all();
}

Lane::Tasks::iterator Lane::Runnable() {
  const double now = hub_.Now();
  const uint64_t epoch = hub_.epoch_.load(std::memory_order_acquire);
  for (auto it = tasks_.begin(); it != tasks_.end() && it->first.first <= now; ++it) {
    // A task posted from outside the lanes waits for a later epoch: posted in epoch 7 with no
    // delay, it runs from epoch 8. One posted by a lane may run at once.
    if (it->second.from_lane || it->second.epoch < epoch) return it;
  }
  return tasks_.end();
}

namespace {
thread_local const std::string* current_lane = nullptr;
}  // namespace

std::string_view Lane::CurrentName() { return current_lane ? std::string_view(*current_lane) : std::string_view(); }

void Lane::Run() {
  current_lane = &name_;
  std::unique_lock lock(mutex_);
  for (;;) {
    Tasks::iterator next;
    // The lock is held from the predicate's search to the extract, so `next` stays valid. After a
    // stop it may be unset, hence the check before its use.
    wake_.wait(lock, [&] { return stop_ || (next = Runnable()) != tasks_.end(); });
    if (stop_) break;
    auto node = tasks_.extract(next);
    // Set before unlocking, so WaitIdle cannot take the lane for idle while the task runs.
    running_ = true;
    lock.unlock();
    Execute(node.mapped().fn);
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

// An exception ends here in the log; leaving Run, it would terminate the program.
void Lane::Execute(std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_.Exception("SDK stand-in '" + name_ + "': a callback failed: " + e.what());
  } catch (...) {
    log_.Exception("SDK stand-in '" + name_ + "': a callback failed");
  }
}

void Lane::RunDue() {
  for (;;) {
    std::unique_lock lock(mutex_);
    if (stop_) return;
    const auto next = Runnable();
    if (next == tasks_.end()) return;
    auto node = tasks_.extract(next);
    lock.unlock();
    running_here_ = true;
    Execute(node.mapped().fn);
    running_here_ = false;
  }
}

void Lane::Wake() {
  // Taking the lock orders the clock change against the lane's check of it: no lost wake-up.
  // The lane's thread is woken only when the new clock or pump makes one of its tasks runnable:
  // its own wait checks exactly that under this lock, and a post wakes it by itself. Waking
  // idle lanes every frame cost a thread switch per lane per frame for nothing.
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    due = Runnable() != tasks_.end();
  }
  if (due) wake_.notify_all();
}

void Lane::WaitIdle() {
  if constexpr (!kLaneThreads) {
    RunDue();
    return;
  }
  // Must not be called from this lane's own task, whose running_ flag would keep the wait from
  // ending.
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return stop_ || (!running_ && Runnable() == tasks_.end()); });
}

void Lane::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stop_ && !thread_.joinable()) return;
    stop_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  idle_.notify_all();
  // A thread cannot join itself. If a lane's own task calls Stop, the thread stays joinable and a
  // later call from another thread joins it.
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

// ---- Hub ----

Lane& Hub::AddLane(std::string name) {
  // Add the lanes before work is posted: OnAnyLane walks this vector without a lock.
  lanes_.push_back(std::make_unique<Lane>(*this, std::move(name), log_));
  return *lanes_.back();
}

bool Hub::OnAnyLane() const {
  for (const auto& lane : lanes_) {
    if (lane->OnLane()) return true;
  }
  return false;
}

void Hub::Advance(double now) {
  double current = now_.load(std::memory_order_acquire);
  // A failed exchange reloads `current`, so the loop ends once another caller has moved the clock
  // as far.
  while (now > current && !now_.compare_exchange_weak(current, now, std::memory_order_acq_rel)) {
  }
  // Raised even if the clock stands still, so undelayed work from the last frame becomes runnable.
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  for (auto& lane : lanes_) lane->Wake();
  if (synchronous() || !kLaneThreads) WaitIdle();
}

void Hub::WaitIdle() {
  for (;;) {
    const uint64_t before = posts_.load(std::memory_order_acquire);
    for (auto& lane : lanes_) lane->WaitIdle();
    // A lane already found idle may have received work from a later one; a changed count means
    // another round.
    if (posts_.load(std::memory_order_acquire) == before) return;
  }
}

void Hub::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (auto& lane : lanes_) lane->Stop();
}

// ---- Dice ----

namespace {
uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  // Unsigned, so bytes above 127 hash alike whatever the platform's char.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}
}  // namespace

Dice::Dice(uint64_t seed, std::string_view stream) : rng_(seed ^ Fnv1a(stream)) {}

bool Dice::Chance(double p) {
  // The certain cases use no draw, so changing a rate from 1 to 0.5 shifts the stream's later
  // draws.
  if (p <= 0) return false;
  if (p >= 1) return true;
  std::lock_guard lock(mutex_);
  return ar::UniformUnit<double>(rng_) < p;
}

double Dice::Uniform(double lo, double hi) {
  std::lock_guard lock(mutex_);
  return ar::UniformUnit<double>(rng_) * (hi - lo) + lo;
}

// ---- JsonLines ----

JsonLines::JsonLines(std::filesystem::path file, ar::Log& log) : file_(std::move(file)), log_(log) {}

void JsonLines::Append(Json record) {
  std::string line = record.dump();
  std::lock_guard lock(mutex_);
  if (!file_.empty() && !failed_) {
    if (!out_.is_open()) {
      std::error_code ec;
      std::filesystem::create_directories(file_.parent_path(), ec);
      out_.open(file_, std::ios::app);
      if (!out_) {
        // Set once and not cleared, so the error is logged once and the file is not tried again.
        failed_ = true;
        log_.Error("SDK stand-in: cannot open '" + file_.string() + "' for appending; only the latest records are kept, in memory");
      }
    }
    if (out_.is_open()) {
      out_ << line << '\n';
      out_.flush();
      if (!out_) {
        failed_ = true;
        log_.Error("SDK stand-in: writing '" + file_.string() + "' failed; only the latest records are kept, in memory");
      }
    }
  }
  if (kept_.size() == kKept) kept_.pop_front();
  kept_.push_back(std::move(line));
  ++appended_;
}

std::vector<Json> JsonLines::Records() const {
  uint64_t cursor = 0;
  return RecordsSince(cursor);
}

std::vector<Json> JsonLines::RecordsSince(uint64_t& cursor) const {
  std::lock_guard lock(mutex_);
  // The number of the oldest kept record. With 1500 appended and 1024 kept it is 476, so a cursor
  // of 100 starts there.
  const uint64_t first = appended_ - kept_.size();
  std::vector<Json> out;
  for (uint64_t i = std::max(cursor, first); i < appended_; ++i) out.push_back(Json::parse(kept_[i - first]));
  cursor = appended_;
  return out;
}

uint64_t JsonLines::appended() const {
  std::lock_guard lock(mutex_);
  return appended_;
}

void JsonLines::Clear() {
  std::lock_guard lock(mutex_);
  // The append count stays, so existing cursors remain valid.
  kept_.clear();
}

}  // namespace sdk
