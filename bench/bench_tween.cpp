// The tween step with many tweens running: nanoseconds per step and heap allocations per step,
// which must read 0 once the tweens are running (moves with an update callback, looping
// sequences with callbacks, jumps and endless spins).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/log.h"
#include "engine/tween.h"
#include "engine/world.h"

#include "alloc_counter.h"

namespace {

using namespace ar;

struct Stage {
  explicit Stage(int count) : world(Quiet(log)) {
    for (int i = 0; i < count; ++i) {
      GameObject* g = world.CreateGameObject("item");
      Transform& t = g->transform();
      switch (i % 4) {
        case 0:
          DOMove(t, Vec3(1, 2, 3), 0.7f).SetLoops(-1, LoopType::Yoyo).OnUpdate([this] { ++updates; });
          break;
        case 1: {
          Sequence& s = NewSequence(world);
          s.Append(DOScale(t, 1.2f, 0.1f)).Append(DOScale(t, 1.0f, 0.1f)).AppendCallback([this] {
            ++updates;
          });
          s.SetLoops(-1, LoopType::Restart);
          break;
        }
        case 2:
          DOJump(t, Vec3(0, 0, 3), 1.0f, 2, 0.9f).SetLoops(-1, LoopType::Yoyo);
          break;
        default:
          DORotate(t, Vec3(0, 360, 0), 2.0f, RotateMode::FastBeyond360)
              .SetRelative()
              .SetEase(Ease::Linear)
              .SetLoops(-1);
          break;
      }
    }
    world.tweens().Advance(1.0f / 60.0f);  // everything started: start values read, timelines locked
  }
  static Log& Quiet(Log& l) {
    l.SetEchoToStderr(false);
    return l;
  }
  Log log;
  World world;
  long updates = 0;
};

void BM_TweenStep(benchmark::State& state) {
  Stage stage(static_cast<int>(state.range(0)));
  TweenManager& tweens = stage.world.tweens();
  const long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    tweens.Advance(1.0f / 60.0f);
  }
  const long during = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(during), benchmark::Counter::kAvgIterations);
  state.counters["tweens"] = static_cast<double>(tweens.active());
  state.counters["s_per_tween"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(stage.updates);
}
BENCHMARK(BM_TweenStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One long step (a hitch) through many loops of every kind: still no allocation.
void BM_TweenHitch(benchmark::State& state) {
  Stage stage(400);
  TweenManager& tweens = stage.world.tweens();
  const long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    tweens.Advance(3.0f);
  }
  const long during = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(during), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(stage.updates);
}
BENCHMARK(BM_TweenHitch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
