#include "app/window_main.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/recording.h"
#include "app/toolkit_session.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/screenshot.h"
#include "engine/render/window.h"
#include "engine/time.h"
#include "engine/ui/ui_system.h"

namespace ar::app {

namespace {
constexpr int kDefaultFrameRate = 60;
}

int RunWindow(App& app, const WindowRunOptions& o) {
  std::string error;
  WindowOptions wo;
  wo.width = o.width;
  wo.height = o.height;
  std::unique_ptr<Window> window = Window::Open(wo, error);
  if (!window) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return kExitFailure;
  }
  std::unique_ptr<GlRenderer> gl = GlRenderer::Create(window->procLoader(), error);
  if (!gl) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return kExitFailure;
  }
  app.log.Info("window: " + gl->description() + " (video driver " + window->videoDriver() + ")");

  World& world = *app.world;
  // A screenshot run stays on the fixed clock, so the same frame count gives the same picture;
  // so does a replay, stepping by the recorded steps.
  RecordingClock* recording_clock = nullptr;
  if (o.screenshot.empty() && !o.replay) {
    if (o.recorder) {
      auto clock = std::make_unique<RecordingClock>();
      recording_clock = clock.get();
      world.time().SetClock(std::move(clock));
    } else {
      world.time().SetClock(std::make_unique<RealClock>());
    }
  }
  auto* fixed_clock = dynamic_cast<FixedClock*>(&world.time().clock());
  if (o.replay && (!o.session || !fixed_clock)) {
    std::fprintf(stderr, "aisle-rush play: a replay needs the game session on the fixed clock\n");
    return kExitFailure;
  }

  // The interface and the renderer join before the scene loads, so its canvases and renderers
  // find them as they wake.
  std::unique_ptr<UiSystem> own_ui;
  UiSystem* ui = world.Service<UiSystem>();
  if (!ui) {
    own_ui = std::make_unique<UiSystem>(world);
    ui = own_ui.get();
  }
  // A session may already have given the world a (null) render system: draw through it.
  std::unique_ptr<RenderSystem> own_render;
  RenderSystem* render = world.Service<RenderSystem>();
  if (render) {
    render->SetRenderer(gl.get());
  } else {
    own_render = std::make_unique<RenderSystem>(world, *gl);
    render = own_render.get();
  }
  render->SetUiSource([ui](Vec2 size) { return &ui->BuildDrawList(size); });
  render->SetViewport(window->viewport());
  // A replay's input is the record's; the window's own goes nowhere, and its focus and pause
  // reach an empty world instead of the game.
  World elsewhere(app.log);
  std::vector<InputEvent> dropped;
  if (o.replay) {
    world.SetInputSource(&o.session->input());
  } else {
    world.SetInputSource(window.get());
  }
  // The SDK stand-ins draw their test ads here instead of closing them by themselves (a replay
  // does what its run did).
  if (app.toolkit && (!o.replay || o.replay->presenters())) app.toolkit->UseWindow();
  // After the presenters, as in the recorded run, so both worlds make their objects in one order.
  if (o.recorder) {
    InstallApplicationTap(world, o.recorder);
  } else if (o.replay && o.replay->appEvents()) {
    InstallApplicationTap(world, nullptr);
  }

  const std::string scene = o.scene.empty() ? app.FirstScene() : o.scene;
  int code = kExitOk;
  if (!o.replay) {
    if (scene.empty() || !app.LoadScene(scene)) {
      std::fprintf(stderr, "aisle-rush play: the scene '%s' did not load\n", scene.c_str());
      code = kExitFailure;
    } else if (o.recorder) {
      o.recorder->SceneLoaded(world, scene);
    }
  }

  int64_t frames = 0;
  bool replay_ok = true;
  std::vector<uint8_t> pixels;
  while (code == kExitOk && !window->quitRequested()) {
    if (o.replay) {
      window->PumpEvents(elsewhere);
      dropped.clear();
      window->Poll(dropped);
    } else {
      window->PumpEvents(world);
    }
    if (window->quitRequested()) break;
    render->SetViewport(window->viewport());
    if (o.replay && !o.replay->BeforeFrame(app, o.session->input(), *fixed_clock, ui)) break;
    if (o.recorder) o.recorder->BeforeFrame(world);
    world.Frame();  // draws in the render system's EndFrame
    ++frames;
    if (o.recorder) o.recorder->AfterFrame(world, recording_clock ? recording_clock->last() : fixed_clock->delta());
    if (o.replay) {
      replay_ok = o.replay->AfterFrame(world);
      for (const StageOutcome& outcome : o.replay->TakeOutcomes()) PrintOutcome(stdout, outcome);
      std::fflush(stdout);
      if (!replay_ok) break;
    }
    if (!o.screenshot.empty() && frames >= std::max<int64_t>(1, o.after_frames)) {
      int w = 0, h = 0;
      if (!gl->ReadPixels(pixels, w, h)) {
        std::fprintf(stderr, "aisle-rush play: cannot read the frame back for the screenshot\n");
        code = kExitFailure;
      } else if (!WritePng(o.screenshot, pixels, w, h, error)) {
        std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
        code = kExitFailure;
      } else {
        const FrameStats& s = render->stats();
        std::printf("screenshot: %s (%dx%d) after %lld frames, %d draw calls, %lld triangles\n", o.screenshot.c_str(),
                    w, h, static_cast<long long>(frames), s.draw_calls, static_cast<long long>(s.triangles));
      }
      break;
    }
    window->Present();
    if (o.screenshot.empty() && o.after_frames > 0 && frames >= o.after_frames) break;
    const int fps = world.time().targetFrameRate();
    window->Pace(fps > 0 ? fps : kDefaultFrameRate);
  }

  if (o.recorder) {
    std::string record_error;
    if (!o.recorder->Finish(app, &world, record_error)) {
      std::fprintf(stderr, "aisle-rush play: %s\n", record_error.c_str());
      code = kExitFailure;
    } else {
      std::printf("recorded: %s (%lld frames)\n", o.recorder->file().string().c_str(),
                  static_cast<long long>(o.recorder->frames()));
    }
  }
  if (o.replay && code == kExitOk) {
    const bool to_end = replay_ok && o.replay->next() == o.replay->frames() && o.replay->Finish(app);
    code = ReportReplay(*o.replay, to_end, stdout);
  }

  // Drawing stops first; then quit callbacks while everything still exists, and the systems
  // leave before the world goes.
  render->SetUiSource(nullptr);
  render->SetRenderer(nullptr);
  own_render.reset();
  if (o.session) {
    own_ui.reset();
    o.session->Shutdown();
    return code;
  }
  world.SetInputSource(nullptr);
  world.SendApplicationQuit();
  own_ui.reset();
  // The SDK threads stop before the world they report into goes.
  app.toolkit.reset();
  app.world.reset();
  return code;
}

int RunReplayWindow(const Invocation& inv, const std::string& file) {
  ReplayStart start;
  if (!PrepareReplay(inv, file, start)) return kExitFailure;
  int code = kExitFailure;
  {
    App app(start.config);
    GameSession session(app, {.seed = start.replay->setup().seed, .device_outputs = true});
    BeginReplayWorld(app, *start.replay, /*headless=*/false);
    std::printf("replay: %s (%s, seed %u, %lld frames)\n", file.c_str(), start.replay->setup().mode.c_str(),
                start.replay->setup().seed, static_cast<long long>(start.replay->frames()));
    WindowRunOptions o;
    o.session = &session;
    o.replay = start.replay.get();
    code = RunWindow(app, o);
  }
  return code;
}

}  // namespace ar::app
