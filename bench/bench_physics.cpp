// The physics step on a trigger-heavy track: one runner and 5,000 kinematic trigger boxes moving
// along z through static trigger boxes laid in ten lanes (1,000 / 10,000 / 20,000 / 100,000 of
// them). Prints microseconds per fixed step, trigger begins per step, and heap allocations per
// step (counted by a replaced global allocator), so the growth with the static count and the
// steady-state allocation figure can be read off directly. A second case keeps every contact as
// it is while everything moves (goal: 0 allocations per step).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"
#include "engine/world.h"

#include "alloc_counter.h"

namespace {

using namespace ar;

constexpr float kDt = 1.0f / 50.0f;
constexpr int kLanes = 10;
constexpr float kLaneWidth = 3.0f;
constexpr float kRowSpacing = 3.0f;
constexpr int kMovers = 5000;
constexpr float kSpeed = 10.0f;  // units per second: the runner's pace

struct Track {
  Log log;
  World world{log, std::make_unique<FixedClock>(1.0 / 50.0)};
  PhysicsWorld physics{world};
  std::vector<Transform*> movers;
  std::vector<float> home_z;
  float length = 0;

  // `jiggle`: movers sit inside a static box each and only wobble, so no contact ever changes.
  Track(int statics, bool jiggle) {
    log.SetEchoToStderr(false);
    world.SetLayerNames({"Default", "Mover"});
    // The movers pass through each other without interest; they meet the statics and the runner.
    physics.Configure(Json::parse(R"({"ignoreCollisions": [["Mover", "Mover"]]})"), "bench");
    const int rows = std::max(1, statics / kLanes);
    length = static_cast<float>(rows) * kRowSpacing;
    for (int i = 0; i < statics; ++i) {
      GameObject* g = world.CreateGameObject("Shelf");
      g->transform().SetPosition({static_cast<float>(i % kLanes) * kLaneWidth, 0, static_cast<float>(i / kLanes) * kRowSpacing});
      g->AddComponent<BoxCollider>()->SetIsTrigger(true);
    }
    const int per_lane = kMovers / kLanes;
    for (int i = 0; i < kMovers + 1; ++i) {
      const bool runner = i == kMovers;
      GameObject* g = world.CreateGameObject(runner ? "Runner" : "Cart");
      const int lane = i % kLanes;
      const int slot = i / kLanes;
      // Spread along the track with a golden-ratio phase, so movers do not meet statics in step.
      const float phase = std::fmod(static_cast<float>(i) * 0.6180339f, 1.0f) * kRowSpacing;
      float z = jiggle ? static_cast<float>(slot % rows) * kRowSpacing
                       : std::fmod(static_cast<float>(slot) * length / static_cast<float>(per_lane) + phase, length);
      if (runner) z = 0;
      g->transform().SetPosition({static_cast<float>(lane) * kLaneWidth, 0, z});
      if (!runner) g->SetLayer(1);
      g->AddComponent<BoxCollider>()->SetIsTrigger(true);
      g->AddComponent<Rigidbody>()->SetIsKinematic(true);
      movers.push_back(&g->transform());
      home_z.push_back(z);
    }
  }

  void Move(long long step) {
    for (size_t i = 0; i < movers.size(); ++i) {
      Vec3 p = movers[i]->localPosition();
      if (home_z.empty() || length <= 0) break;
      p.z = std::fmod(home_z[i] + kSpeed * kDt * static_cast<float>(step), length);
      movers[i]->SetLocalPosition(p);
    }
  }

  void Wobble(long long step) {
    const float dz = 0.05f * std::sin(0.3f * static_cast<float>(step));
    for (size_t i = 0; i < movers.size(); ++i) {
      Vec3 p = movers[i]->localPosition();
      p.z = home_z[i] + dz;
      movers[i]->SetLocalPosition(p);
    }
  }
};

void Report(benchmark::State& state, Track& track, long long begins, long long allocations, long long steps) {
  state.counters["begins_per_step"] = static_cast<double>(begins) / static_cast<double>(steps);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(steps);
  state.counters["trigger_pairs"] = track.physics.stats().trigger_pairs;
  state.counters["broadphase_pairs"] = track.physics.stats().broadphase_pairs;
  state.counters["colliders"] = track.physics.stats().colliders;
}

void BM_TriggerTrack(benchmark::State& state) {
  Track track(static_cast<int>(state.range(0)), false);
  long long step = 0;
  // Warm up: pools, pair caches and scratch lists reach their working size.
  for (; step < 300; ++step) {
    track.Move(step);
    track.physics.FixedStep(kDt);
  }
  const long long begins_before = track.physics.stats().trigger_begins;
  long long allocations = 0;
  long long steps = 0;
  for (auto _ : state) {
    track.Move(step++);
    const long long a0 = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = std::chrono::steady_clock::now();
    track.physics.FixedStep(kDt);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += g_allocations.load(std::memory_order_relaxed) - a0;
    ++steps;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  Report(state, track, track.physics.stats().trigger_begins - begins_before, allocations, steps);
}
BENCHMARK(BM_TriggerTrack)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SteadyContacts(benchmark::State& state) {
  Track track(static_cast<int>(state.range(0)), true);
  long long step = 0;
  for (; step < 300; ++step) {
    track.Wobble(step);
    track.physics.FixedStep(kDt);
  }
  const long long begins_before = track.physics.stats().trigger_begins;
  const long long ends_before = track.physics.stats().trigger_ends;
  long long allocations = 0;
  long long steps = 0;
  for (auto _ : state) {
    track.Wobble(step++);
    const long long a0 = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = std::chrono::steady_clock::now();
    track.physics.FixedStep(kDt);
    const auto t1 = std::chrono::steady_clock::now();
    allocations += g_allocations.load(std::memory_order_relaxed) - a0;
    ++steps;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  Report(state, track, track.physics.stats().trigger_begins - begins_before, allocations, steps);
  state.counters["ends_per_step"] =
      static_cast<double>(track.physics.stats().trigger_ends - ends_before) / static_cast<double>(steps);
}
BENCHMARK(BM_SteadyContacts)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
