// One steady-state frame of the engine core: 10,000 objects each running an Update that moves
// it, 1,000 live tweens and 1,000 waiting routines. Prints nanoseconds per object per frame and
// the heap allocations a warm frame makes (counted by a replaced global allocator; goal 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/routine.h"
#include "engine/tween.h"
#include "engine/world.h"

#include "alloc_counter.h"

namespace {

using namespace ar;

class Mover : public Component {
 public:
  const char* TypeName() const override { return "Mover"; }
  void Update() override { transform().Translate(Vec3(0, 0, 1) * time().deltaTime(), Space::World); }
};

class Waiter : public Component {
 public:
  const char* TypeName() const override { return "Waiter"; }
  Routine Cor_Wait() {
    for (;;) co_await WaitForSeconds(1000.0f);
  }
};

struct Scene {
  static constexpr int kObjects = 10000;
  static constexpr int kTweens = 1000;
  static constexpr int kRoutines = 1000;
  Log log;
  World world{log};

  Scene() {
    log.SetEchoToStderr(false);
    for (int i = 0; i < kObjects; ++i) {
      GameObject* g = world.CreateGameObject("Mover");
      g->AddComponent<Mover>();
      if (i < kTweens) DOMoveY(g->transform(), 2.0f, 1.0f).SetLoops(-1, LoopType::Yoyo);
      if (i < kRoutines) {
        auto* w = g->AddComponent<Waiter>();
        w->StartCoroutine(w->Cor_Wait());
      }
    }
    world.RunFrames(3);  // starts done, tweens started, lists compacted
  }
};

void BM_Frame(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.world.Frame();
  // Seconds per object per frame; Google Benchmark prints it with an SI prefix (n = ns).
  state.counters["time_per_object"] = benchmark::Counter(
      Scene::kObjects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

void BM_FrameAllocations(benchmark::State& state) {
  Scene scene;
  long long allocations = 0;
  long long frames = 0;
  for (auto _ : state) {
    const long long before = g_allocations.load();
    scene.world.Frame();
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameAllocations)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
