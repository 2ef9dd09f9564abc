#include "app/window_main.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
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
  // A screenshot run stays on the fixed clock, so the same frame count gives the same picture.
  if (o.screenshot.empty()) world.time().SetClock(std::make_unique<RealClock>());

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
  world.SetInputSource(window.get());
  // The SDK stand-ins draw their test ads here instead of closing them by themselves.
  if (app.toolkit) app.toolkit->UseWindow();

  const std::string scene = o.scene.empty() ? app.FirstScene() : o.scene;
  int code = kExitOk;
  if (scene.empty() || !app.LoadScene(scene)) {
    std::fprintf(stderr, "aisle-rush play: the scene '%s' did not load\n", scene.c_str());
    code = kExitFailure;
  }

  int64_t frames = 0;
  std::vector<uint8_t> pixels;
  while (code == kExitOk && !window->quitRequested()) {
    window->PumpEvents(world);
    if (window->quitRequested()) break;
    render->SetViewport(window->viewport());
    world.Frame();  // draws in the render system's EndFrame
    ++frames;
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

}  // namespace ar::app
