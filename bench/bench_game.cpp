// The game's own cost, headless on the fixed clock, with the shipped scene and stages:
//   - the toolkit's start-up (the SDKs answering, the ad units made seconds apart, their first
//     loads), with the runner on the start panel, as in the shipped game it runs under the splash:
//     its frames and allocations, printed apart;
//   - stage 10 played by the autopilot from the start tap to the result panel: microseconds per
//     world frame (median, 99th percentile, worst; the worst also as the thread's own CPU time, which
//     leaves out time the thread was not running), heap allocations per steady-state frame and
//     the share of frames that allocate at all (counted by a replaced global allocator; goal 0),
//     both for the frame's own thread and for every thread (the SDK stand-ins' worker threads
//     allocate on their own), peak resident memory;
//   - the same stage with a train of 200 carts and 5,000 products on the track (and each alone);
//   - SetStage, from the call to the stage ready, for each of the ten templates, and the frame after
//     it, whose physics step takes the new stage's colliders in;
//   - each stage's first build in fresh sessions, after the splash's warm-up and without it, and
//     that build's reading, compiling and building apart;
//   - cold start of `aisle-rush run --headless --frames 1` (the binary spawned, wall time), and of
//     the game scene itself.
// The autopilot's own thinking is timed apart from the world's frame; it is a tool, not the game.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/game_session.h"
#include "app/toolkit_session.h"
#include "engine/assets.h"
#include "engine/physics/physics.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"
#include "toolkit/EventTracker.h"
#include "toolkit/ads/AdsManager.h"

#include "alloc_counter.h"

namespace {

using namespace ar;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The frame thread's own CPU time: on a shared machine a frame's wall time also holds the time the
// thread was not running at all, which is no cost of the frame.
double ThreadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Resident memory now (peak resident memory only ever grows).
double RssMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Pages the process touched for the first time (a fresh heap's memory costs a fault a page).
long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // Linux reports kilobytes
}

// The whole program in-process: the shipped assets, preferences in memory, the toolkit running.
struct Game {
  std::unique_ptr<app::App> app;
  std::unique_ptr<app::GameSession> session;
  std::unique_ptr<app::Autoplay> autoplay;

  // `toolkit` false: the publisher toolkit and its SDK stand-ins are taken out before anything
  // loads, to show what the game costs alone.
  explicit Game(bool toolkit = true) {
    app::AppConfig config;
    config.assets = AR_BENCH_ASSETS;
    config.persistent_prefs = false;
    config.echo_log = false;
    app = std::make_unique<app::App>(config);
    if (!toolkit) app->toolkit.reset();
    session = std::make_unique<app::GameSession>(*app, app::GameSessionOptions{.seed = 1});
    autoplay = std::make_unique<app::Autoplay>(*session);
  }
  ~Game() {
    autoplay.reset();
    session->Shutdown();
  }
  World& world() { return *app->world; }
  Player_Move& runner() { return *autoplay->runner(); }

  // The toolkit's start-up, with the runner waiting on the start panel: the SDKs initialise, the
  // ad units are made one after another and load their first ads, the analytics replay what was
  // queued. In the shipped game the splash covers it; the measured frames are the run after it.
  // Returns the frames it took (the banner's refreshes and later loads are the run's own work).
  int64_t SettleToolkit() {
    if (!app->toolkit) return 0;
    const long long a0 = g_allocations.load(std::memory_order_relaxed);
    bool ads_ready = false;
    static const char kKey = 0;
    Tarvik::AdsManager::OnInitialized().Subscribe({&kKey, 0}, [&ads_ready] { ads_ready = true; });
    const Time& time = world().time();
    const double start = time.realtimeSinceStartup();
    constexpr double kAfterReady = 2.0;  // the first full-screen loads: a bid, then the load
    constexpr double kMost = 60.0;
    double ready_at = -1;
    int64_t frames = 0;
    for (double now = start; now - start < kMost && (ready_at < 0 || now - ready_at < kAfterReady); ++frames) {
      world().Frame();
      now = time.realtimeSinceStartup();
      if (ready_at < 0 && ads_ready && Tarvik::EventTracker::isReady()) ready_at = now;
    }
    Tarvik::AdsManager::OnInitialized().Unsubscribe({&kKey, 0});
    std::printf("toolkit start-up before the run: %lld frames (%.1f s of game time), %lld allocations on all threads\n",
                static_cast<long long>(frames), time.realtimeSinceStartup() - start,
                g_allocations.load(std::memory_order_relaxed) - a0);
    return frames;
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

struct Run {
  std::vector<double> frame_us;  // world frames while running
  std::vector<double> frame_cpu_us;  // the same frames' thread CPU time
  double bot_us = 0;             // the autopilot's decisions, all of them
  long long allocations = 0;  // every thread
  long long frames_allocating = 0;
  long long main_allocations = 0;  // the thread running the frame
  long long main_frames_allocating = 0;
  long long bot_allocations = 0;
  bool cleared = false;
  int64_t frames = 0;
};

// Plays the stage the runner is on until its result panel opens (or `max_frames`), timing each
// world frame once the run is going; the first second of running is the warm-up.
Run PlayTimed(Game& g, int64_t max_frames) {
  Run run;
  World& w = g.world();
  Ref<Player_Move> r(&g.runner());
  int64_t running = 0;
  for (int64_t f = 0; f < max_frames && r && r->resultPanelCalls() == 0; ++f) {
    const long long b0 = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = Clock::now();
    g.autoplay->bot().BeforeFrame();
    const auto t1 = Clock::now();
    const long long a0 = g_allocations.load(std::memory_order_relaxed);
    const long long m0 = t_allocations;
    const double c0 = ThreadCpuMicros();
    w.Frame();
    const double c1 = ThreadCpuMicros();
    const long long m1 = t_allocations;
    const long long a1 = g_allocations.load(std::memory_order_relaxed);
    const auto t2 = Clock::now();
    run.bot_us += Micros(t1 - t0);
    ++run.frames;
    if (r && r->state != Player_Move::State::Ready) ++running;
    if (running > 60) {
      run.frame_us.push_back(Micros(t2 - t1));
      run.frame_cpu_us.push_back(c1 - c0);
      run.allocations += a1 - a0;
      run.frames_allocating += a1 != a0 ? 1 : 0;
      run.main_allocations += m1 - m0;
      run.main_frames_allocating += m1 != m0 ? 1 : 0;
      run.bot_allocations += a0 - b0;
    }
  }
  run.cleared = r && r->resultPanelCalls() > 0 && r->lastResultClear();
  return run;
}

void Report(benchmark::State& state, const Run& run, const char* what) {
  const double median = Percentile(run.frame_us, 0.5);
  const double p99 = Percentile(run.frame_us, 0.99);
  const double worst = run.frame_us.empty() ? 0 : *std::max_element(run.frame_us.begin(), run.frame_us.end());
  const double n = std::max<double>(1, static_cast<double>(run.frame_us.size()));
  state.counters["frame_us_median"] = median;
  state.counters["frame_us_p99"] = p99;
  state.counters["frame_us_worst"] = worst;
  const double cpu_p99 = Percentile(run.frame_cpu_us, 0.99);
  const double cpu_worst =
      run.frame_cpu_us.empty() ? 0 : *std::max_element(run.frame_cpu_us.begin(), run.frame_cpu_us.end());
  state.counters["frame_cpu_us_p99"] = cpu_p99;
  state.counters["frame_cpu_us_worst"] = cpu_worst;
  state.counters["allocs_per_frame"] = static_cast<double>(run.allocations) / n;
  state.counters["frames_allocating_pct"] = 100.0 * static_cast<double>(run.frames_allocating) / n;
  state.counters["main_allocs_per_frame"] = static_cast<double>(run.main_allocations) / n;
  state.counters["main_frames_allocating_pct"] = 100.0 * static_cast<double>(run.main_frames_allocating) / n;
  state.counters["bot_us_per_frame"] = run.bot_us / std::max<double>(1, static_cast<double>(run.frames));
  state.counters["bot_allocs_per_frame"] = static_cast<double>(run.bot_allocations) / n;
  state.counters["peak_rss_MB"] = PeakRssMb();
  state.counters["cleared"] = run.cleared ? 1 : 0;
  std::printf(
      "%s: %zu steady frames, world frame median %.1f us, p99 %.1f us, worst %.1f us (thread CPU time p99 %.1f us, worst "
      "%.1f us); frame thread %.3f allocations "
      "per frame (%.2f%% of frames allocate), all threads %.3f (%.1f%%; %lld in all on the other threads); autopilot "
      "%.1f us and %.2f allocations per frame; peak RSS %.1f MB; %s\n",
      what, run.frame_us.size(), median, p99, worst, cpu_p99, cpu_worst, static_cast<double>(run.main_allocations) / n,
      100.0 * static_cast<double>(run.main_frames_allocating) / n, static_cast<double>(run.allocations) / n,
      100.0 * static_cast<double>(run.frames_allocating) / n, run.allocations - run.main_allocations,
      run.bot_us / std::max<double>(1, static_cast<double>(run.frames)),
      static_cast<double>(run.bot_allocations) / n, PeakRssMb(), run.cleared ? "cleared" : "not cleared");
}

void BM_Stage10Autopilot(benchmark::State& state) {
  const bool toolkit = state.range(0) != 0;
  for (auto _ : state) {
    Game g(toolkit);
    std::string error;
    if (!g.autoplay->Begin(10, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.counters["toolkit_startup_frames"] = static_cast<double>(g.SettleToolkit());
    const auto t0 = Clock::now();
    const Run run = PlayTimed(g, 60 * 240);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    Report(state, run, toolkit ? "stage 10, autopilot" : "stage 10, autopilot, without the toolkit and its SDK stand-ins");
  }
}
BENCHMARK(BM_Stage10Autopilot)->ArgName("toolkit")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A train of carts hooked on at the start (at a fifth of the usual spacing, which the tuning keys
// also reach, so 200 carts stay on the track) and products standing on the track ahead, eight
// abreast; the first eight seconds of running are timed. The arguments are the cart and product
// counts, so the growth can be told apart: carts alone, products alone, both.
void BM_Stage10Crowded(benchmark::State& state) {
  const int carts_wanted = static_cast<int>(state.range(0));
  const int products = static_cast<int>(state.range(1));
  static const char* const kKinds[] = {"Apple", "Banana", "Grape", "Lemon", "Melon", "Coke", "Milk", "Sprite"};
  for (auto _ : state) {
    Game g;
    std::string error;
    if (!g.autoplay->Begin(10, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    g.SettleToolkit();
    Player_Move& r = g.runner();
    Transform* stage = &r.Current_Stage->transform();
    std::vector<GameObject*> carts;
    for (int i = 0; i < carts_wanted; ++i) {
      carts.push_back(g.app->assets->Instantiate(g.world(), "Objects/Cart/Cart", Vec3(0, 0, -20.0f - i), QuatIdentity(),
                                                 stage));
    }
    for (int i = 0; i < products; ++i) {
      const int column = i % 8, row = i / 8;
      const std::string kind = std::string("Objects/Product/") + kKinds[i % 8];
      g.app->assets->Instantiate(g.world(), kind, Vec3(-3.5f + static_cast<float>(column), 1.2f, 12.0f + 0.5f * row),
                                 QuatIdentity(), stage);
    }
    g.world().Frame();  // their Start
    r.CartStack_Interval = 0.5f;
    for (GameObject* c : carts) {
      if (c) r.Add_Cart_Stack(&c->transform());
    }
    g.autoplay->bot().Reread();
    const size_t train = r.Cart_List_cpi.size();
    const auto t0 = Clock::now();
    const Run run = PlayTimed(g, 60 * 8);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    state.counters["train_at_start"] = static_cast<double>(train);
    state.counters["objects"] = static_cast<double>(g.world().objectCount());
    const std::string what = "stage 10, first 8 s, " + std::to_string(train) + " carts and " + std::to_string(products) +
                             " products added";
    Report(state, run, what.c_str());
  }
}
BENCHMARK(BM_Stage10Crowded)
    ->ArgNames({"carts", "products"})
    ->Args({0, 0})
    ->Args({200, 0})
    ->Args({0, 5000})
    ->Args({200, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// SetStage from the call until it returns with the stage built, the runner reset and the start
// panel up; the previous stage is cleared away by a frame between builds (not timed).
// With the second argument 1 the template is read first, as the result panel does for the next
// stage, so the first build shows what a player waits for after a cleared stage.
void BM_SetStage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool preloaded = state.range(1) != 0;
  Game g;
  std::string error;
  if (!g.autoplay->Begin(1, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Player_Move& r = g.runner();
  if (preloaded) {
    r.Stage_Level = n;
    r.PreloadStage();
  }
  std::vector<double> ms;
  std::vector<double> first_frame_ms, first_step_ms;
  PhysicsWorld* physics = g.world().Service<PhysicsWorld>();
  size_t objects = 0;
  for (auto _ : state) {
    r.Stage_Level = n;
    const size_t before = g.world().objectCount();
    const auto t0 = Clock::now();
    r.SetStage();
    const auto t1 = Clock::now();
    objects = g.world().objectCount() - before;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ms.push_back(Micros(t1 - t0) / 1000.0);
    if (!r.Current_Stage) state.SkipWithError("the stage was not built");
    // The physics step that takes the stage's colliders in, on its own, then the rest of the frame
    // after the build (the stage's first Start calls, the old stage's objects going).
    if (physics) {
      const auto p0 = Clock::now();
      physics->FixedStep(g.world().time().fixedDeltaTime());
      first_step_ms.push_back(Micros(Clock::now() - p0) / 1000.0);
    }
    const auto f0 = Clock::now();
    g.world().Frame();
    first_frame_ms.push_back(Micros(Clock::now() - f0) / 1000.0);
  }
  // The first build of a template also reads and parses its assets; later ones find them cached.
  state.counters["build_ms_first"] = ms.empty() ? 0 : ms.front();
  state.counters["build_ms_median"] = Percentile(ms, 0.5);
  state.counters["build_ms_worst"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  state.counters["objects_built"] = static_cast<double>(objects);
  state.counters["first_step_ms_median"] = Percentile(first_step_ms, 0.5);
  state.counters["next_frame_ms_median"] = Percentile(first_frame_ms, 0.5);
  std::printf("SetStage stage %d%s: first %.2f ms, median %.2f ms, worst %.2f ms, %zu objects; the physics step taking "
              "the stage in median %.2f ms, worst %.2f ms; the rest of the frame after it median %.2f ms\n", n,
              preloaded ? " (template read first)" : "",
              ms.empty() ? 0.0 : ms.front(), Percentile(ms, 0.5), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()),
              objects, Percentile(first_step_ms, 0.5),
              first_step_ms.empty() ? 0.0 : *std::max_element(first_step_ms.begin(), first_step_ms.end()),
              Percentile(first_frame_ms, 0.5));
}
BENCHMARK(BM_SetStage)->ArgsProduct({benchmark::CreateDenseRange(1, 10, 1), {0, 1}})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// A stage's first build, what a player meets when a stage whose template was never built starts
// (the stage a session opens on, a jump, a stage played again after a restart on another stage):
// SetStage from the call to the stage ready, in a fresh session that has built one other stage
// (stage 1; stage 2 for stage 1) and jumps, so the build also clears that stage away. With splash
// 1 the session first shows the splash until its read-ahead
// is done (the objects stages are made of, then every stage's layout, the saved one first), as the
// game does on every launch; with 0 it opens the game scene at once, as the autopilot does, and
// the build also reads and compiles its layout and whatever objects the other stage did not use.
// One build per session, median over the sessions; apart, in sessions of their own, the same build
// in three steps: reading the layout file, compiling the template, building it. The splash's
// frames are timed while it reads ahead, and resident memory before and after it.
void BM_FirstBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool splash = state.range(1) != 0;
  constexpr int kSessions = 15;
  // The splash's own length: SplashTransition's delay (2.5 s) on the 1/60 s fixed clock.
  constexpr int kSplashFrames = 150;
  const std::string path = "Stage_Stack/Stage_" + std::to_string(n);
  const int opens_on = n == 1 ? 2 : 1;  // never the stage built first
  int splash_frames = 0;
  std::vector<double> splash_ms, splash_total_ms;  // the splash's frames while it reads ahead
  std::vector<double> rss_before_mb, rss_after_mb;
  auto begin = [&](Game& g) {
    // A first launch opens on stage 1; for stage 1 the session is saved on stage 2.
    if (opens_on != 1) g.app->prefs->SetInt("Stage_Level", opens_on);
    if (splash) {
      rss_before_mb.push_back(RssMb());
      if (!g.app->LoadScene(g.app->FirstScene()) || !g.app->warmup) {
        state.SkipWithError("the splash did not load");
        return false;
      }
      for (splash_frames = 0; !g.app->warmup->done() && splash_frames < kSplashFrames; ++splash_frames) {
        const auto f0 = Clock::now();
        g.world().Frame();
        splash_ms.push_back(Micros(Clock::now() - f0) / 1000.0);
      }
      rss_after_mb.push_back(RssMb());
      splash_total_ms.push_back(std::accumulate(splash_ms.end() - splash_frames, splash_ms.end(), 0.0));
    }
    std::string error;
    if (!g.autoplay->Begin(opens_on, error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    g.runner().Stage_Level = n;
    return true;
  };
  std::vector<double> first_ms, first_cpu_ms, first_faults, read_ms, compile_ms, build_ms;
  for (auto _ : state) {
    for (int s = 0; s < kSessions; ++s) {
      {
        Game g;
        if (!begin(g)) return;
        const long faults0 = MinorFaults();
        const double c0 = ThreadCpuMicros();
        const auto t0 = Clock::now();
        g.runner().SetStage();
        first_ms.push_back(Micros(Clock::now() - t0) / 1000.0);
        first_cpu_ms.push_back((ThreadCpuMicros() - c0) / 1000.0);
        first_faults.push_back(static_cast<double>(MinorFaults() - faults0));
        if (!g.runner().Current_Stage) state.SkipWithError("the stage was not built");
      }
      Game g;
      if (!begin(g)) return;
      AssetStore& assets = *g.app->assets;
      const auto t0 = Clock::now();
      assets.LoadJson(path);
      const auto t1 = Clock::now();
      assets.Load<Template>(path);
      const auto t2 = Clock::now();
      g.runner().SetStage();
      const auto t3 = Clock::now();
      read_ms.push_back(Micros(t1 - t0) / 1000.0);
      compile_ms.push_back(Micros(t2 - t1) / 1000.0);
      build_ms.push_back(Micros(t3 - t2) / 1000.0);
    }
    state.SetIterationTime(Percentile(first_ms, 0.5) / 1000.0);
  }
  state.counters["first_build_ms_median"] = Percentile(first_ms, 0.5);
  state.counters["first_build_cpu_ms_median"] = Percentile(first_cpu_ms, 0.5);
  state.counters["read_ms_median"] = Percentile(read_ms, 0.5);
  state.counters["compile_ms_median"] = Percentile(compile_ms, 0.5);
  state.counters["build_ms_median"] = Percentile(build_ms, 0.5);
  // The first session of a process also meets memory the heap never had (and code never run):
  // run one benchmark alone to see what a launch meets.
  std::printf("first build of stage %2d%s: median %.2f ms (thread CPU time %.2f ms), worst %.2f ms over %d sessions, "
              "the process's first %.2f ms (%.0f page faults, median %.0f); apart: reading the layout %.2f ms, "
              "compiling %.2f ms, building %.2f ms\n",
              n, splash ? (", after the splash (" + std::to_string(splash_frames) + " frames of it)").c_str() : "",
              Percentile(first_ms, 0.5), Percentile(first_cpu_ms, 0.5),
              *std::max_element(first_ms.begin(), first_ms.end()), kSessions, first_ms.front(), first_faults.front(),
              Percentile(first_faults, 0.5), Percentile(read_ms, 0.5), Percentile(compile_ms, 0.5),
              Percentile(build_ms, 0.5));
  if (splash) {
    state.counters["splash_frame_ms_worst"] = *std::max_element(splash_ms.begin(), splash_ms.end());
    // The first session's growth is what a launch pays; later sessions reuse memory the heap kept.
    state.counters["splash_rss_growth_mb"] = rss_after_mb.front() - rss_before_mb.front();
    std::printf("  the splash while it reads ahead: %d of its %d frames%s, %.2f ms in all (median over the sessions), "
                "frame median %.2f ms, worst %.2f ms; resident memory %.1f MB before it, %.1f MB after it (the "
                "process's first session)\n",
                splash_frames, kSplashFrames, splash_frames >= kSplashFrames ? " (NOT done when it ends)" : "",
                Percentile(splash_total_ms, 0.5), Percentile(splash_ms, 0.5),
                *std::max_element(splash_ms.begin(), splash_ms.end()), rss_before_mb.front(), rss_after_mb.front());
  }
}
BENCHMARK(BM_FirstBuild)
    ->ArgNames({"stage", "splash"})
    ->ArgsProduct({benchmark::CreateDenseRange(1, 10, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The binary from exec to exit: set-up, the first scene (the splash), one frame, shutdown; with
// argument 1 the game scene itself (`--scene Game`: the stage is built too).
void BM_ColdStart(benchmark::State& state) {
  const bool game_scene = state.range(0) != 0;
  std::string pattern = (fs::temp_directory_path() / "ar-bench-cold-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string data_dir = pattern;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      if (game_scene) {
        execl(AR_BENCH_BINARY, AR_BENCH_BINARY, "run", "--headless", "--frames", "1", "--data-dir", data_dir.c_str(),
              "--assets", AR_BENCH_ASSETS, "--scene", "Game", static_cast<char*>(nullptr));
      } else {
        execl(AR_BENCH_BINARY, AR_BENCH_BINARY, "run", "--headless", "--frames", "1", "--data-dir", data_dir.c_str(),
              "--assets", AR_BENCH_ASSETS, static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto t1 = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("aisle-rush run failed");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ms.push_back(Micros(t1 - t0) / 1000.0);
  }
  std::error_code ec;
  fs::remove_all(data_dir, ec);
  state.counters["first_ms"] = ms.empty() ? 0 : ms.front();
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["worst_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  std::printf("cold start of `aisle-rush run --headless --frames 1%s`: first %.1f ms, median %.1f ms, worst %.1f ms\n",
              game_scene ? " --scene Game" : "", ms.empty() ? 0.0 : ms.front(), Percentile(ms, 0.5),
              ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
}
BENCHMARK(BM_ColdStart)->ArgName("game_scene")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
