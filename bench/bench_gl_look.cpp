// What the renderer's look costs on the GL at hand: stage 10 played by the autopilot on the fixed
// clock in a 540 x 960 window, every fifth frame drawn from the same frame data with the full look
// (shadow map, multisampling, linear light and fog), with each of its parts left out, with the
// browser's (no multisampling, a 1024-texel shadow map) and plain (the look before them), each
// timed from the first GL call to glFinish. The looks take turns
// going first, so caches and the machine's load treat them alike; the ratios to the plain look
// from the same run are the look's cost. Also the frame's draw calls (3D batches, shadow-map
// batches, interface batches) over the stage. Needs a display (xvfb-run for the software
// renderer); skipped without one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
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

// Hands every kEvery-th frame to each look and times them (the rest are played, not drawn, so the
// run does not take all day on a software renderer).
class Looks final : public Renderer {
 public:
  struct Look {
    const char* label;
    std::unique_ptr<GlRenderer> gl;
    std::vector<double> ms;
  };
  explicit Looks(std::vector<Look> looks) : looks_(std::move(looks)) {}
  const char* name() const override { return "looks"; }
  void Draw(const RenderFrame& frame) override {
    ++frames_;
    if (frames_ <= kWarmup) {
      for (Look& l : looks_) l.gl->Draw(frame);
      looks_.front().gl->Finish();
      return;
    }
    if (frames_ % kEvery != 0) return;
    // A different look goes first each time, so the machine's load treats them alike.
    const size_t n = looks_.size();
    for (size_t k = 0; k < n; ++k) {
      Look& l = looks_[(k + static_cast<size_t>(frames_ / kEvery)) % n];
      const auto t0 = Clock::now();
      l.gl->Draw(frame);
      l.gl->Finish();
      l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    draw_calls.push_back(frame.stats.draw_calls);
    batches_3d.push_back(frame.stats.batches_3d);
    caster_batches.push_back(frame.stats.caster_batches);
    ui_batches.push_back(frame.stats.ui_batches);
  }
  std::vector<Look>& looks() { return looks_; }

  std::vector<double> draw_calls, batches_3d, caster_batches, ui_batches;

 private:
  static constexpr int kWarmup = 30;  // uploads, shader compiles, the shadow map's first clear
  static constexpr int kEvery = 5;
  std::vector<Look> looks_;
  int64_t frames_ = 0;
};

void BM_Stage10Looks(benchmark::State& state) {
  for (auto _ : state) {
    app::AppConfig config;
    config.assets = AR_BENCH_ASSETS;
    config.persistent_prefs = false;
    config.echo_log = false;
    app::App app(config);
    app::GameSession session(app, app::GameSessionOptions{.seed = 1});
    std::string error;
    std::unique_ptr<app::WindowView> view = app::WindowView::Open(session.world(), 540, 960, error);
    GlQuality no_msaa, no_shadow, shading_only, browser;
    browser.samples = 0;
    browser.shadow_texels = 1024;
    no_msaa.samples = 0;
    no_shadow.shadow_map = false;
    shading_only.samples = 0;
    shading_only.shadow_map = false;
    const struct {
      const char* label;
      GlQuality quality;
    } kinds[] = {{"full look", GlQuality{}},
                 {"  without multisampling", no_msaa},
                 {"  without the shadow map", no_shadow},
                 {"  light and fog only", shading_only},
                 {"the browser's look", browser},
                 {"plain look", GlQuality::Plain()}};
    std::vector<Looks::Look> list;
    for (const auto& k : kinds) {
      std::unique_ptr<GlRenderer> gl = view ? GlRenderer::Create(view->window().procLoader(), error, k.quality) : nullptr;
      if (!gl) break;
      list.push_back({k.label, std::move(gl), {}});
    }
    if (list.size() != std::size(kinds)) {
      state.SkipWithError(error.c_str());
      session.Shutdown();
      return;
    }
    Looks looks(std::move(list));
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

    GlRenderer& full = *looks.looks().front().gl;
    const std::vector<double>& plain_ms = looks.looks().back().ms;
    const double plain_median = Percentile(plain_ms, 0.5), plain_p95 = Percentile(plain_ms, 0.95);
    std::printf("GL: %s; multisampling %d samples, shadow map %d texels square\n", full.description().c_str(),
                full.samples(), full.shadowMapSize());
    std::printf("stage 10 (%s), %zu of its frames drawn each way, GL time per frame to glFinish:\n",
                !outcomes.empty() && outcomes.back().cleared ? "cleared" : "not cleared", plain_ms.size());
    for (const Looks::Look& l : looks.looks()) {
      const double median = Percentile(l.ms, 0.5), p95 = Percentile(l.ms, 0.95);
      std::printf("  %-26s median %6.2f ms, p95 %6.2f ms; %.2f x plain at the median, %.2f x at p95\n", l.label, median,
                  p95, plain_median > 0 ? median / plain_median : 0, plain_p95 > 0 ? p95 / plain_p95 : 0);
    }
    const double full_median = Percentile(looks.looks().front().ms, 0.5);
    state.counters["full_ms_median"] = full_median;
    state.counters["plain_ms_median"] = plain_median;
    state.counters["ratio"] = plain_median > 0 ? full_median / plain_median : 0;
    state.counters["draw_calls_max"] = Percentile(looks.draw_calls, 1.0);
    std::printf("  draw calls per frame: median %.0f, max %.0f (3D batches median %.0f max %.0f, shadow map "
                "median %.0f max %.0f, interface median %.0f max %.0f)\n",
                Percentile(looks.draw_calls, 0.5), Percentile(looks.draw_calls, 1.0), Percentile(looks.batches_3d, 0.5),
                Percentile(looks.batches_3d, 1.0), Percentile(looks.caster_batches, 0.5),
                Percentile(looks.caster_batches, 1.0), Percentile(looks.ui_batches, 0.5),
                Percentile(looks.ui_batches, 1.0));
    looks.looks().clear();
    view.reset();
    session.Shutdown();
  }
}
BENCHMARK(BM_Stage10Looks)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
