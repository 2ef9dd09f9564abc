#include "app/window_main.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/recording.h"
#include "app/toolkit_session.h"
#include "engine/render/window.h"
#include "engine/time.h"
#include "engine/ui/ui_system.h"

namespace ar::app {

namespace {
constexpr int kDefaultFrameRate = 60;
}

int RunWindow(App& app, const WindowRunOptions& o) {
  World& world = *app.world;
  std::string error;
  std::unique_ptr<WindowView> view = WindowView::Open(world, o.width, o.height, error);
  if (!view) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return kExitFailure;
  }
  app.log.Info("window: " + view->description());
  if (!o.replay) app.log.Info("saved progress: " + SavedProgressLine(*app.prefs));

  const bool shooting = !o.screenshot.empty() || !o.shots.empty();
  // A screenshot run stays on the fixed clock, so the same frame count gives the same picture;
  // so does a replay, stepping by the recorded steps.
  RecordingClock* recording_clock = nullptr;
  if (!shooting && !o.replay) {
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
  UiSystem* ui = &view->ui();
  Window& window = view->window();

  // A replay's input is the record's; the window's own goes nowhere, and its focus and pause
  // reach an empty world instead of the game.
  World elsewhere(app.log);
  std::vector<InputEvent> dropped;
  if (o.replay) {
    world.SetInputSource(&o.session->input());
  } else {
    world.SetInputSource(&window);
  }
  // The SDK stand-ins draw their test ads here instead of closing them by themselves (a replay
  // does what its run did).
  if (app.toolkit && (!o.replay || o.replay->presenters())) app.toolkit->UseWindow();
  if (app.toolkit && o.consent_form && !o.replay) app.toolkit->ShowConsentForm();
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
  const int64_t single_at = std::max<int64_t>(1, o.after_frames);
  while (code == kExitOk && !window.quitRequested()) {
    // A screenshot run draws only the frames it keeps.
    const int64_t next = frames + 1;
    const bool shot_due = (!o.screenshot.empty() && next >= single_at) || o.shots.Due(next);
    view->BeforeFrame(o.replay ? elsewhere : world, !shooting || shot_due);
    if (o.replay) {
      dropped.clear();
      window.Poll(dropped);
    }
    if (window.quitRequested()) break;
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
    if (shot_due) {
      const std::string path = o.shots.empty() ? o.screenshot : o.shots.PathFor(frames);
      if (!CaptureShot(*view, path, frames, error)) {
        std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
        code = kExitFailure;
      }
      std::fflush(stdout);
      if (o.shots.empty() || frames >= o.shots.last()) break;
    }
    if (!shooting) {
      view->Present();
      if (o.after_frames > 0 && frames >= o.after_frames) break;
      const int fps = world.time().targetFrameRate();
      window.Pace(fps > 0 ? fps : kDefaultFrameRate);
    }
  }
  // A replay that ran out before the last frame asked for says so.
  if (code == kExitOk && !o.shots.empty() && frames < o.shots.last()) {
    std::fprintf(stderr, "aisle-rush play: the run ended after %lld frames, before the screenshot at frame %lld\n",
                 static_cast<long long>(frames), static_cast<long long>(o.shots.last()));
    code = kExitFailure;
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
    if (!to_end && replay_ok && !o.shots.empty() && o.replay->problem().empty()) {
      // Stopped on purpose after the last shot: what was played matched.
      std::printf("replay: the first %lld frames match the recording (stopped after the last screenshot)\n",
                  static_cast<long long>(frames));
    } else {
      code = ReportReplay(*o.replay, to_end, stdout);
    }
  }

  // Drawing stops first; then quit callbacks while everything still exists, and the systems
  // leave before the world goes.
  view.reset();
  if (o.session) {
    o.session->Shutdown();
    return code;
  }
  world.SetInputSource(nullptr);
  world.SendApplicationQuit();
  // The SDK threads stop before the world they report into goes.
  app.toolkit.reset();
  app.world.reset();
  return code;
}

int RunReplayWindow(const Invocation& inv, const std::string& file, const ShotPlan& shots) {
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
    o.shots = shots;
    code = RunWindow(app, o);
  }
  return code;
}

}  // namespace ar::app
