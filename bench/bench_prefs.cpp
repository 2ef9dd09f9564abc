// Saved preferences on a real file: the cost of one committed Set, of Set plus the durable Save,
// and of a read, in microseconds per call (wall time, since a Save waits on the disk, not the CPU).
// AR_BENCH_PREFS_DIR picks the directory, to measure the disk the game will really write to.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "engine/log.h"
#include "engine/prefs.h"

// Counts our own C++ allocations; SQLite's malloc is its business and is not counted.
#include "alloc_counter.h"

namespace {

namespace fs = std::filesystem;

// Allocations per iteration of the timed loop, so "0" reads as "Set and Get do not touch the heap".
void CountAllocations(benchmark::State& state, long before) {
  const long during = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["cxx_allocs_per_op"] =
      benchmark::Counter(static_cast<double>(during), benchmark::Counter::kAvgIterations);
}

class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("AR_BENCH_PREFS_DIR");
    std::string pattern =
        ((base && *base) ? fs::path(base) : fs::temp_directory_path()).string() + "/ar-bench-prefs-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct FileStore {
  FileStore() : prefs(Quiet(log), dir.path()) {}
  static ar::Log& Quiet(ar::Log& log) {
    log.SetEchoToStderr(false);
    return log;
  }
  BenchDir dir;
  ar::Log log;
  ar::Prefs prefs;
};

bool Ready(benchmark::State& state, const FileStore& store) {
  if (store.dir.path().empty() || !store.prefs.IsPersistent()) {
    state.SkipWithError("could not open a file database in the benchmark directory");
    return false;
  }
  return true;
}

void BM_PrefsSetIntThenSave(benchmark::State& state) {
  FileStore store;
  if (!Ready(state, store)) return;
  std::int32_t i = 0;
  for (auto _ : state) {
    if (!store.prefs.SetInt("best_score", ++i) || !store.prefs.Save()) {
      state.SkipWithError("SetInt or Save failed");
      break;
    }
  }
  state.SetLabel("| time is per SetInt+Save, durable against power loss, on " +
                 store.dir.path().parent_path().string());
}

void BM_PrefsSetInt(benchmark::State& state) {
  FileStore store;
  if (!Ready(state, store)) return;
  std::int32_t i = 0;
  const long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    if (!store.prefs.SetInt("best_score", ++i)) {
      state.SkipWithError("SetInt failed");
      break;
    }
  }
  CountAllocations(state, before);
  state.SetLabel("| time is per SetInt, committed and crash-safe, on " + store.dir.path().parent_path().string());
}

void BM_PrefsGetInt(benchmark::State& state) {
  FileStore store;
  if (!Ready(state, store)) return;
  // A store of realistic size, so the lookup walks a real b-tree rather than a single row.
  for (int k = 0; k < 200; ++k) store.prefs.SetInt("setting_" + std::to_string(k), k);
  store.prefs.Save();
  std::int64_t sum = 0;
  const long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    sum += store.prefs.GetInt("setting_117");
  }
  CountAllocations(state, before);
  benchmark::DoNotOptimize(sum);
  if (sum != 117 * static_cast<std::int64_t>(state.iterations())) state.SkipWithError("GetInt read a wrong value");
  state.SetLabel("| time is per GetInt, one of 200 keys");
}

}  // namespace

BENCHMARK(BM_PrefsSetIntThenSave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PrefsSetInt)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PrefsGetInt)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
