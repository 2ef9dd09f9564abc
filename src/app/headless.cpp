/*
 * Runs a scene for a set number of frames without a window and sums up the result. RunHeadless
 * loads the scene, steps the world with an optional recorder around each frame, reads the totals,
 * and shuts the app down before counting logged errors. Print writes that summary as plain lines.
 */
#include "app/headless.h"

#include <exception>

#include "app/app.h"
#include "app/recording.h"
#include "engine/time.h"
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

RunSummary RunHeadless(App& app, std::string scene, int64_t frames, Recorder* recorder) {
  RunSummary s;
  s.scene = scene.empty() ? app.FirstScene() : std::move(scene);
  s.loaded = !s.scene.empty() && app.LoadScene(s.scene);
  if (s.loaded) {
    World& world = *app.world;
    if (recorder) recorder->SceneLoaded(world, s.scene);
    // Null when the world runs on another clock; the recorder is then given the measured unscaled
    // delta instead of the fixed step.
    auto* fixed = dynamic_cast<FixedClock*>(&world.time().clock());
    try {
      for (int64_t i = 0; i < frames; ++i) {
        if (recorder) recorder->BeforeFrame(world);
        world.Frame();
        if (recorder) recorder->AfterFrame(world, fixed ? fixed->delta() : world.time().unscaledDeltaTime());
        // Counted only once the frame is complete: an exception in the fifth frame leaves 4.
        ++s.frames;
      }
    } catch (const std::exception& e) {
      // Callbacks are guarded inside the frame; this is the engine itself failing.
      app.log.Exception(std::string("the frame loop stopped: ") + e.what());
    }
    // Read before app.Shutdown, while the world is still there to ask. After an exception they
    // describe the point where the loop stopped.
    s.game_seconds = world.time().time();
    s.objects = world.objectCount();
    s.routines = world.routines().running();
    s.tweens = world.tweens().active();
    std::string error;
    if (recorder && !recorder->Finish(app, &world, error)) app.log.Error(error);
  }
  app.Shutdown();
  s.errors = app.errorLines();
  s.exceptions = app.exceptionLines();
  return s;
}

}  // namespace ar::app
