#include "app/headless.h"

#include <exception>

#include "app/app.h"
#include "engine/tween.h"

namespace ar::app {

void RunSummary::Print(std::FILE* out) const {
  std::fprintf(out, "scene: %s%s\n", scene.empty() ? "(none)" : scene.c_str(), loaded ? "" : " (not loaded)");
  std::fprintf(out, "frames: %lld\n", static_cast<long long>(frames));
  std::fprintf(out, "game seconds: %.3f\n", game_seconds);
  std::fprintf(out, "objects alive: %zu\n", objects);
  std::fprintf(out, "routines running: %zu\n", routines);
  std::fprintf(out, "tweens active: %zu\n", tweens);
  std::fprintf(out, "errors logged: %d\n", errors);
  std::fprintf(out, "exceptions logged: %d\n", exceptions);
}

RunSummary RunHeadless(App& app, std::string scene, int64_t frames) {
  RunSummary s;
  s.scene = scene.empty() ? app.FirstScene() : std::move(scene);
  s.loaded = !s.scene.empty() && app.LoadScene(s.scene);
  if (s.loaded) {
    World& world = *app.world;
    try {
      for (int64_t i = 0; i < frames; ++i) {
        world.Frame();
        ++s.frames;
      }
    } catch (const std::exception& e) {
      // Callbacks are guarded inside the frame; this is the engine itself failing.
      app.log.Exception(std::string("the frame loop stopped: ") + e.what());
    }
    s.game_seconds = world.time().time();
    s.objects = world.objectCount();
    s.routines = world.routines().running();
    s.tweens = world.tweens().active();
  }
  app.Shutdown();
  s.errors = app.errorLines();
  s.exceptions = app.exceptionLines();
  return s;
}

}  // namespace ar::app
