// `aisle-rush play`: the game in a window, from the build's first scene (the splash, which opens
// the game); `--headless` runs the demo scene on the fixed clock instead and prints a summary;
// `--headless --autoplay` lets the autopilot play the stages.
#include <cstdio>

#include "app/app.h"
#include "app/autoplay.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/headless.h"
#include "app/window_main.h"

namespace ar::app {
namespace {

constexpr const char* kDemoScene = "Demo";
constexpr int64_t kDemoFrames = 600;  // ten seconds of game time

int Play(const Invocation& inv) {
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
    const RunSummary summary = RunHeadless(app, scene ? *scene : kDemoScene, frames);
    summary.Print(stdout);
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
  return RunWindow(app, o);
}

const CommandRegistration kPlay{{
    .name = "play",
    .usage = "play [--scene NAME] [--screenshot PATH --after-frames N] [--headless]",
    .summary = "plays the game in a window",
    .options = {{"--scene", "NAME", "the scene to open (default: the first scene, the splash; headless: Demo)"},
                {"--screenshot", "PATH", "write the drawn frame to a PNG file and exit"},
                {"--after-frames", "N", "frames to run before the screenshot (or before quitting)"},
                {"--autoplay", "", "with --headless: the autopilot plays the stages from fresh progress"},
                {"--stages", "A-B", "with --autoplay: the stages to play (default 1-10)"},
                {"--seed", "S", "with --autoplay: seed of the game's random draws (default 1)"}},
    .run = Play,
}};

}  // namespace
}  // namespace ar::app
