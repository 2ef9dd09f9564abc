// `aisle-rush play`: the game in a window, from the build's first scene (the splash, which opens
// the game); `--headless` runs the demo scene on the fixed clock instead and prints a summary;
// `--headless --autoplay` lets the autopilot play the stages. `--record FILE` writes any of these
// runs to a record, `--replay FILE` plays one back (in the window, or with --headless without).
// `--screenshot-at FRAMES` writes a PNG at each listed frame of a window play, replay or autoplay.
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

// --screenshot-at FRAMES (and --screenshot PATH naming the files); false after a usage message.
bool ReadShots(const Invocation& inv, ShotPlan& shots) {
  const std::string* at = inv.Value("--screenshot-at");
  if (!at) return true;
  std::string error;
  if (!ShotPlan::Parse(*at, shots.frames, error)) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return false;
  }
  if (inv.Has("--after-frames")) {
    std::fprintf(stderr, "aisle-rush play: --screenshot-at names its own frames; it takes no --after-frames\n");
    return false;
  }
  const std::string* base = inv.Value("--screenshot");
  shots.base = base && !base->empty() ? *base : "screenshot.png";
  return true;
}

int Play(const Invocation& inv) {
  const std::string* record = inv.Value("--record");
  const std::string* replay = inv.Value("--replay");
  if ((record && record->empty()) || (replay && replay->empty())) {
    std::fprintf(stderr, "aisle-rush play: %s needs a file name\n", record && record->empty() ? "--record" : "--replay");
    return kExitUsage;
  }
  WindowRunOptions o;
  if (!ReadShots(inv, o.shots)) return kExitUsage;
  if (inv.headless && (inv.Has("--screenshot") || inv.Has("--screenshot-at"))) {
    std::fprintf(stderr, "aisle-rush play: --screenshot%s needs a window; drop --headless\n",
                 inv.Has("--screenshot-at") ? "-at" : "");
    return kExitUsage;
  }
  if (replay) {
    if (record || inv.Has("--autoplay") || (inv.Has("--screenshot") && o.shots.empty()) || inv.Has("--scene")) {
      std::fprintf(stderr, "aisle-rush play: --replay plays the record as it was; it takes no --record, --autoplay, "
                           "--screenshot (but --screenshot-at) or --scene\n");
      return kExitUsage;
    }
    return inv.headless ? RunReplayHeadless(inv, *replay) : RunReplayWindow(inv, *replay, o.shots);
  }
  if (inv.Has("--autoplay")) return RunAutoplayCommand(inv, o.shots);
  const std::string* scene = inv.Value("--scene");
  int64_t after = -1;
  if (!inv.Int("--after-frames", after, 1, 100'000'000)) return kExitUsage;
  if (inv.headless) {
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
  if (scene) o.scene = *scene;
  if (const std::string* shot = inv.Value("--screenshot"); shot && o.shots.empty()) {
    if (shot->empty()) {
      std::fprintf(stderr, "aisle-rush play: --screenshot needs a file name\n");
      return kExitUsage;
    }
    o.screenshot = *shot;
  }
  o.after_frames = after;
  // The first-launch consent form belongs to a player's own run; whatever must play the same
  // every time (records, screenshots) goes without it.
  o.consent_form = !record && o.screenshot.empty() && o.shots.empty() && !inv.Has("--skip-consent");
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
    .usage = "play [--scene NAME] [--screenshot PATH [--after-frames N | --screenshot-at FRAMES]] [--headless] "
             "[--autoplay] [--record FILE | --replay FILE]",
    .summary = "plays the game in a window",
    .options = {{"--scene", "NAME", "the scene to open (default: the first scene, the splash; headless: Demo)"},
                {"--screenshot", "PATH", "write the drawn frame to a PNG file and exit"},
                {"--after-frames", "N", "frames to run before the screenshot (or before quitting)"},
                {"--screenshot-at", "FRAMES",
                 "a PNG at each of these frames (e.g. 60,300,900), named after --screenshot PATH (default "
                 "screenshot.png) with the frame number: screenshot_000060.png; on a play, a replay or an autoplay in "
                 "the window"},
                {"--skip-consent", "", "do not show the consent platform's first-launch form"},
                {"--autoplay", "", "with --headless (or --screenshot-at, in the window): the autopilot plays the stages "
                                   "from fresh progress"},
                {"--watch", "", "with --autoplay: show the autopilot playing in the window, every frame drawn"},
                {"--speed", "max", "with --watch: play as fast as the machine allows, showing one frame after each "
                                   "slice of play (the same run, on the same fixed clock)"},
                {"--keep-progress", "", "with --autoplay: play on the player's saved progress (--data-dir) and keep what "
                                        "the stages save, instead of fresh progress in a scratch folder"},
                {"--stages", "A-B", "with --autoplay: the stages to play (default 1-10)"},
                {"--seed", "S", "with --autoplay: seed of the game's random draws (default 1)"},
                {"--record", "FILE", "write the run (input, clock steps, seed, starting progress) to a record"},
                {"--replay", "FILE", "play a record back on the fixed clock, in a scratch data directory"},
                {"--ignore-build", "", "with --replay: play a record made by another build anyway"}},
    .run = Play,
}};

}  // namespace
}  // namespace ar::app
