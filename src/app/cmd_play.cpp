// `aisle-rush play`: the game in a window, from the build's first scene (the splash, which opens
// the game); `--headless` runs the demo scene on the fixed clock instead and prints a summary;
// `--headless --autoplay` lets the autopilot play the stages. `--record FILE` writes any of these
// runs to a record, `--replay FILE` plays one back (in the window, or with --headless without).
#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/headless.h"
#include "app/recording.h"
#include "app/window_main.h"

namespace ar::app {
namespace {

constexpr const char* kDemoScene = "Demo";
constexpr int64_t kDemoFrames = 600;  // ten seconds of game time

// The record a run writes, opened once the App exists; false (after saying why) when it cannot be.
bool OpenRecord(const Invocation& inv, App& app, const RecordSetup& setup, std::unique_ptr<Recorder>& out) {
  const std::string* file = inv.Value("--record");
  if (!file) return true;
  std::string error;
  out = Recorder::Open(*file, app, setup, error);
  if (!out) std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
  return out != nullptr;
}

int Play(const Invocation& inv) {
  const std::string* record = inv.Value("--record");
  const std::string* replay = inv.Value("--replay");
  if ((record && record->empty()) || (replay && replay->empty())) {
    std::fprintf(stderr, "aisle-rush play: %s needs a file name\n", record && record->empty() ? "--record" : "--replay");
    return kExitUsage;
  }
  if (replay) {
    if (record || inv.Has("--autoplay") || inv.Has("--screenshot") || inv.Has("--scene")) {
      std::fprintf(stderr, "aisle-rush play: --replay plays the record as it was; it takes no --record, --autoplay, "
                           "--screenshot or --scene\n");
      return kExitUsage;
    }
    return inv.headless ? RunReplayHeadless(inv, *replay) : RunReplayWindow(inv, *replay);
  }
  if (inv.Has("--autoplay")) return RunAutoplayCommand(inv);
  const std::string* scene = inv.Value("--scene");
  int64_t after = -1;
  if (!inv.Int("--after-frames", after, 1, 100'000'000)) return kExitUsage;
  if (inv.headless) {
    if (inv.Has("--screenshot")) {
      std::fprintf(stderr, "aisle-rush play: --screenshot needs a window; drop --headless\n");
      return kExitUsage;
    }
    const int64_t frames = after > 0 ? after : kDemoFrames;
    App app(AppConfig::From(inv));
    std::unique_ptr<Recorder> recorder;
    RecordSetup setup;
    setup.mode = "headless";
    setup.game_session = false;
    if (!OpenRecord(inv, app, setup, recorder)) return kExitFailure;
    const RunSummary summary = RunHeadless(app, scene ? *scene : kDemoScene, frames, recorder.get());
    summary.Print(stdout);
    if (recorder) std::printf("recorded: %s (%lld frames)\n", recorder->file().string().c_str(),
                              static_cast<long long>(recorder->frames()));
    return summary.clean() ? kExitOk : kExitFailure;
  }
  WindowRunOptions o;
  if (scene) o.scene = *scene;
  if (const std::string* shot = inv.Value("--screenshot")) {
    if (shot->empty()) {
      std::fprintf(stderr, "aisle-rush play: --screenshot needs a file name\n");
      return kExitUsage;
    }
    o.screenshot = *shot;
  }
  o.after_frames = after;
  App app(AppConfig::From(inv));
  GameSession session(app, {.device_outputs = true});
  o.session = &session;
  std::unique_ptr<Recorder> recorder;
  RecordSetup setup;
  setup.mode = "play";
  setup.presenters = true;
  setup.app_events = true;
  if (!OpenRecord(inv, app, setup, recorder)) return kExitFailure;
  o.recorder = recorder.get();
  return RunWindow(app, o);
}

const CommandRegistration kPlay{{
    .name = "play",
    .usage = "play [--scene NAME] [--screenshot PATH --after-frames N] [--headless] [--record FILE | --replay FILE]",
    .summary = "plays the game in a window",
    .options = {{"--scene", "NAME", "the scene to open (default: the first scene, the splash; headless: Demo)"},
                {"--screenshot", "PATH", "write the drawn frame to a PNG file and exit"},
                {"--after-frames", "N", "frames to run before the screenshot (or before quitting)"},
                {"--autoplay", "", "with --headless: the autopilot plays the stages from fresh progress"},
                {"--stages", "A-B", "with --autoplay: the stages to play (default 1-10)"},
                {"--seed", "S", "with --autoplay: seed of the game's random draws (default 1)"},
                {"--record", "FILE", "write the run (input, clock steps, seed, starting progress) to a record"},
                {"--replay", "FILE", "play a record back on the fixed clock, in a scratch data directory"},
                {"--ignore-build", "", "with --replay: play a record made by another build anyway"}},
    .run = Play,
}};

}  // namespace
}  // namespace ar::app
