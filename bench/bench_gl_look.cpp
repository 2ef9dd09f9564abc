// What the renderer's look costs on the GL at hand: stage 10 played by the autopilot on the fixed
// clock in a 540 x 960 window, every frame drawn twice from the same frame data, once with the
// full look (shadow map, multisampling, linear light and fog) and once plain (the look before
// them), each timed from the first GL call to glFinish. The two alternate which goes first, so
// caches and the machine's load treat them alike; the ratio of the two from the same run is the
// look's cost. Also the frame's draw calls (3D batches, shadow-map batches, interface batches)
// over the stage. Needs a display (xvfb-run for the software renderer); skipped without one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/game_session.h"
#include "app/window_view.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"

namespace {

using namespace ar;
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Hands each frame to both renderers and times them.
class TwoLooks final : public Renderer {
 public:
  TwoLooks(GlRenderer& full, GlRenderer& plain) : full_(full), plain_(plain) {}
  const char* name() const override { return "two looks"; }
  void Draw(const RenderFrame& frame) override {
    const bool full_first = (frames_ % 2) == 0;
    ++frames_;
    if (frames_ <= kWarmup) {
      full_.Draw(frame);
      plain_.Draw(frame);
      full_.Finish();
      return;
    }
    double full = 0, plain = 0;
    if (full_first) {
      full = Time(full_, frame);
      plain = Time(plain_, frame);
    } else {
      plain = Time(plain_, frame);
      full = Time(full_, frame);
    }
    full_ms.push_back(full);
    plain_ms.push_back(plain);
    draw_calls.push_back(frame.stats.draw_calls);
    batches_3d.push_back(frame.stats.batches_3d);
    caster_batches.push_back(frame.stats.caster_batches);
    ui_batches.push_back(frame.stats.ui_batches);
  }

  std::vector<double> full_ms, plain_ms;
  std::vector<double> draw_calls, batches_3d, caster_batches, ui_batches;

 private:
  static constexpr int kWarmup = 30;  // uploads, shader compiles, the shadow map's first clear
  static double Time(GlRenderer& r, const RenderFrame& frame) {
    const auto t0 = Clock::now();
    r.Draw(frame);
    r.Finish();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  GlRenderer& full_;
  GlRenderer& plain_;
  int64_t frames_ = 0;
};

void BM_Stage10TwoLooks(benchmark::State& state) {
  for (auto _ : state) {
    app::AppConfig config;
    config.assets = AR_BENCH_ASSETS;
    config.persistent_prefs = false;
    config.echo_log = false;
    app::App app(config);
    app::GameSession session(app, app::GameSessionOptions{.seed = 1});
    std::string error;
    std::unique_ptr<app::WindowView> view = app::WindowView::Open(session.world(), 540, 960, error);
    std::unique_ptr<GlRenderer> full, plain;
    if (view) full = GlRenderer::Create(view->window().procLoader(), error);
    if (full) plain = GlRenderer::Create(view->window().procLoader(), error, GlQuality::Plain());
    if (!plain) {
      state.SkipWithError(error.c_str());
      session.Shutdown();
      return;
    }
    TwoLooks looks(*full, *plain);
    app::AutoplayOptions options;
    options.first = options.last = 10;
    options.before_frame = [&] {
      view->BeforeFrame(session.world(), true);
      view->render().SetRenderer(&looks);
    };
    const auto t0 = Clock::now();
    const std::vector<app::StageOutcome> outcomes = app::PlayStages(session, options, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    view->render().SetRenderer(nullptr);

    const double full_median = Percentile(looks.full_ms, 0.5), plain_median = Percentile(looks.plain_ms, 0.5);
    const double full_p95 = Percentile(looks.full_ms, 0.95), plain_p95 = Percentile(looks.plain_ms, 0.95);
    state.counters["full_ms_median"] = full_median;
    state.counters["plain_ms_median"] = plain_median;
    state.counters["ratio"] = plain_median > 0 ? full_median / plain_median : 0;
    state.counters["draw_calls_max"] = Percentile(looks.draw_calls, 1.0);
    std::printf("GL: %s; multisampling %d samples, shadow map %d texels square\n", full->description().c_str(),
                full->samples(), full->shadowMapSize());
    std::printf("stage 10, %zu frames drawn both ways (%s):\n", looks.full_ms.size(),
                !outcomes.empty() && outcomes.back().cleared ? "cleared" : "not cleared");
    std::printf("  full look  median %.2f ms, p95 %.2f ms\n", full_median, full_p95);
    std::printf("  plain look median %.2f ms, p95 %.2f ms\n", plain_median, plain_p95);
    std::printf("  full / plain: %.2f at the median, %.2f at p95\n", plain_median > 0 ? full_median / plain_median : 0,
                plain_p95 > 0 ? full_p95 / plain_p95 : 0);
    std::printf("  draw calls per frame: median %.0f, max %.0f (3D batches median %.0f max %.0f, shadow map "
                "median %.0f max %.0f, interface median %.0f max %.0f)\n",
                Percentile(looks.draw_calls, 0.5), Percentile(looks.draw_calls, 1.0), Percentile(looks.batches_3d, 0.5),
                Percentile(looks.batches_3d, 1.0), Percentile(looks.caster_batches, 0.5),
                Percentile(looks.caster_batches, 1.0), Percentile(looks.ui_batches, 0.5),
                Percentile(looks.ui_batches, 1.0));
    plain.reset();
    full.reset();
    view.reset();
    session.Shutdown();
  }
}
BENCHMARK(BM_Stage10TwoLooks)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
