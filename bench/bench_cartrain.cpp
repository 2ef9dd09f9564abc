// The cart-train workload (cart_train.h) at 50, 500 and 5,000 carts, 6,000 frames at 1/60 s with
// one physics step per frame. Each size runs in its own child process so its peak resident memory
// is its own. Prints, per size:
//   - ms per frame after setup: mean, median, 99th percentile and the worst frame, in wall time and
//     in the thread's own CPU time (which leaves out time a shared machine gave to others);
//   - setup ms: building the objects, tweens and colliders and the first two frames; the second's
//     physics step builds the physics world (shown on its own as first_frame_ms);
//   - heap allocations per steady frame (counted by a replaced global allocator; goal 0);
//   - peak RSS and the trigger-enter count (the exact model gives 10,233 / 96,926 / 118,027).
// Run with --benchmark_repetitions=3 for min and median over three runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

#include "alloc_counter.h"
#include "cart_train.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's own CPU time: a frame's wall time on a shared machine also holds time the thread
// was not running at all.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void Sort(std::vector<double>& v, double& median, double& p99, double& worst) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  median = v[v.size() / 2];
  p99 = v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size())))];
  worst = v.back();
}

struct Result {
  double setup_ms = 0;
  double first_frame_ms = 0;
  double mean_ms = 0;
  double median_ms = 0;
  double p99_ms = 0;
  double worst_ms = 0;
  double cpu_median_ms = 0;  // the thread's own CPU time per frame
  double cpu_p99_ms = 0;
  double cpu_worst_ms = 0;
  double allocs_per_frame = 0;
  double peak_rss_mb = 0;
  long long enters = 0;
  int broadphase_pairs = 0;  // at the end
  int trigger_pairs = 0;
  bool ok = false;
};

Result RunWorkload(int carts, int frames) {
  Result r;
  const auto t0 = Clock::now();
  ar::bench::CartTrain train(carts);
  train.Frame();
  const auto t1 = Clock::now();
  train.Frame();
  const auto t2 = Clock::now();
  r.first_frame_ms = Ms(t2 - t1);
  r.setup_ms = Ms(t2 - t0);
  std::vector<double> ms, cpu;
  ms.reserve(static_cast<size_t>(frames));
  cpu.reserve(static_cast<size_t>(frames));
  long long allocations = 0;
  double total = 0;
  while (train.frames_moved < frames) {
    const long long a0 = g_allocations.load(std::memory_order_relaxed);
    const double c0 = ThreadCpuMs();
    const auto f0 = Clock::now();
    train.Frame();
    const auto f1 = Clock::now();
    cpu.push_back(ThreadCpuMs() - c0);
    allocations += g_allocations.load(std::memory_order_relaxed) - a0;
    ms.push_back(Ms(f1 - f0));
    total += ms.back();
  }
  r.enters = train.Run(frames);
  r.broadphase_pairs = train.physics->stats().broadphase_pairs;
  r.trigger_pairs = train.physics->stats().trigger_pairs;
  const double n = std::max<double>(1, static_cast<double>(ms.size()));
  r.mean_ms = total / n;
  r.allocs_per_frame = static_cast<double>(allocations) / n;
  Sort(ms, r.median_ms, r.p99_ms, r.worst_ms);
  Sort(cpu, r.cpu_median_ms, r.cpu_p99_ms, r.cpu_worst_ms);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  r.peak_rss_mb = static_cast<double>(u.ru_maxrss) / 1024.0;  // Linux reports kilobytes
  r.ok = true;
  return r;
}

// In a child process, so the peak RSS is this size's alone.
Result RunInChild(int carts, int frames) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Result r = RunWorkload(carts, frames);
    const ssize_t written = write(fds[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  Result r;
  const ssize_t got = pid > 0 ? read(fds[0], &r, sizeof r) : -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return r;
}

void BM_CartTrain(benchmark::State& state) {
  const int carts = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  for (auto _ : state) {
    const Result r = RunInChild(carts, frames);
    if (!r.ok) {
      state.SkipWithError("the workload's child process failed");
      return;
    }
    state.SetIterationTime(r.mean_ms * frames / 1000.0);
    state.counters["ms_per_frame"] = r.mean_ms;
    state.counters["median_ms"] = r.median_ms;
    state.counters["p99_ms"] = r.p99_ms;
    state.counters["worst_ms"] = r.worst_ms;
    state.counters["cpu_median_ms"] = r.cpu_median_ms;
    state.counters["cpu_p99_ms"] = r.cpu_p99_ms;
    state.counters["cpu_worst_ms"] = r.cpu_worst_ms;
    state.counters["setup_ms"] = r.setup_ms;
    state.counters["first_frame_ms"] = r.first_frame_ms;
    state.counters["allocs_per_frame"] = r.allocs_per_frame;
    state.counters["peak_rss_MB"] = r.peak_rss_mb;
    state.counters["enters"] = static_cast<double>(r.enters);
    state.counters["broadphase_pairs"] = r.broadphase_pairs;
    state.counters["trigger_pairs"] = r.trigger_pairs;
    std::printf(
        "cart train, %d carts, %d frames: %.4f ms per frame (median %.4f, p99 %.4f, worst %.3f; thread CPU time median "
        "%.4f, p99 %.4f, worst %.3f); setup %.1f ms, of "
        "which the first frame (physics build) %.2f ms; %.3f allocations per frame; peak RSS %.1f MB; %lld enters; at the end %d broadphase pairs, %d overlapping\n",
        carts, frames, r.mean_ms, r.median_ms, r.p99_ms, r.worst_ms, r.cpu_median_ms, r.cpu_p99_ms, r.cpu_worst_ms,
        r.setup_ms, r.first_frame_ms,
        r.allocs_per_frame, r.peak_rss_mb, r.enters, r.broadphase_pairs, r.trigger_pairs);
  }
}
BENCHMARK(BM_CartTrain)
    ->ArgNames({"carts", "frames"})
    ->Args({50, 6000})
    ->Args({500, 6000})
    ->Args({5000, 6000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
