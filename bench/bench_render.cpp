// The render path for a full stage: 2,000 products on shelves, 30 carts, 40 obstacles, the floor
// and the runner. Prints the draw calls and triangles of a frame (goal: at most 60 draw calls),
// the CPU time to build the frame's draw list with the carts and runner moving, the heap
// allocations a warm build makes (counted by a replaced global allocator; goal 0) and, when a
// display is available, the CPU time to submit the frame through OpenGL ES.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "../tests/render/stage_fixture.h"
#include "engine/log.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/window.h"

#include "alloc_counter.h"

namespace {

using namespace ar;

struct StageScene {
  explicit StageScene(Renderer& r) : renderer(r) {
    log.SetEchoToStderr(false);
    render = std::make_unique<RenderSystem>(world, renderer);
    stage = stage::Build(world);
    for (GameObject* g : world.objects()) {
      if (g && g->name() == "Cart") carts.push_back(&g->transform());
    }
    render->SetViewport(FitPortrait(1080, 1920));
  }
  // What changes between two frames of play: the train and the runner move along the aisle.
  void Step() {
    t += 1.0f / 60.0f;
    const float dz = 0.01f * std::sin(t);
    for (Transform* c : carts) c->Translate({0, 0, dz}, Space::World);
    stage.runner->transform().Translate({0, 0, dz}, Space::World);
  }

  Log log;
  World world{log};
  Renderer& renderer;
  std::unique_ptr<RenderSystem> render;
  stage::Stage stage;
  std::vector<Transform*> carts;
  float t = 0;
};

void Report(benchmark::State& state, const FrameStats& s, long long allocs_per_frame) {
  state.counters["draw_calls"] = s.draw_calls;
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["instances"] = s.instances;
  state.counters["culled"] = s.culled;
  state.counters["allocs_per_frame"] = static_cast<double>(allocs_per_frame);
}

void BM_BuildFrameHeadless(benchmark::State& state) {
  NullRenderer null;
  StageScene s(null);
  for (int i = 0; i < 10; ++i) {  // warm the batch table and lists
    s.Step();
    s.render->BuildFrame();
  }
  const long long before = g_allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    s.Step();
    benchmark::DoNotOptimize(s.render->BuildFrame());
    null.Draw(s.render->frame());
    ++frames;
  }
  Report(state, s.render->stats(), frames ? (g_allocations.load() - before) / frames : 0);
}
BENCHMARK(BM_BuildFrameHeadless)->Unit(benchmark::kMicrosecond);

// Needs a display: skipped (with the reason) when no window can be opened.
void BM_BuildAndSubmitGl(benchmark::State& state) {
  std::string error;
  WindowOptions wo;
  wo.vsync = false;
  auto window = Window::Open(wo, error);
  std::unique_ptr<GlRenderer> gl;
  if (window) gl = GlRenderer::Create(window->procLoader(), error);
  if (!gl) {
    state.SkipWithError(error.c_str());
    return;
  }
  StageScene s(*gl);
  s.render->SetViewport(window->viewport());
  for (int i = 0; i < 10; ++i) {  // uploads meshes and textures once
    s.Step();
    s.render->BuildFrame();
    gl->Draw(s.render->frame());
    gl->Finish();
  }
  const long long before = g_allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    s.Step();
    s.render->BuildFrame();
    gl->Draw(s.render->frame());
    state.PauseTiming();  // the submission's CPU cost only, not the rasteriser's
    gl->Finish();
    state.ResumeTiming();
    ++frames;
  }
  Report(state, s.render->stats(), frames ? (g_allocations.load() - before) / frames : 0);
  state.SetLabel(gl->description());
}
BENCHMARK(BM_BuildAndSubmitGl)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  {
    NullRenderer null;
    StageScene s(null);
    const FrameStats& f = s.render->BuildFrame().stats;
    std::printf("stage: %zu objects, %zu renderers; frame: %d draw calls (%d 3D batches, %d into the shadow map, "
                "%d interface), %lld triangles, %d instances drawn, %d culled, %d casters, %d blob shadows\n",
                s.world.objectCount(), s.render->rendererCount(), f.draw_calls, f.batches_3d, f.caster_batches,
                f.ui_batches, static_cast<long long>(f.triangles), f.instances, f.culled, f.casters, f.shadows);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
