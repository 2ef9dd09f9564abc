// `aisle-rush run --headless --frames N [--dt S] [--scene NAME]`: a scene on the fixed clock.
#include <cstdio>

#include "app/app.h"
#include "app/cli.h"
#include "app/headless.h"

namespace ar::app {
namespace {

// Checks the options, builds an App on a fixed time step and hands it to RunHeadless, whose
// summary is printed and decides the exit code. A bad command line returns kExitUsage before any
// App exists; a run whose summary is not clean returns kExitFailure.
int Run(const Invocation& inv) {
  if (!inv.headless) {
    std::fprintf(stderr, "aisle-rush run: only --headless runs exist until the window arrives\n");
    return kExitUsage;
  }
  if (!inv.Has("--frames")) {
    std::fprintf(stderr, "aisle-rush run: --frames N is required\n");
    return kExitUsage;
  }
  int64_t frames = 0;
  double dt = 1.0 / 60.0;
  // Zero frames is accepted, and dt must lie between 0.0001 and 1 second. With the default step,
  // 600 frames make ten seconds of game time.
  if (!inv.Int("--frames", frames, 0, 100'000'000) || !inv.Double("--dt", dt, 1e-4, 1.0)) return kExitUsage;
  const std::string* scene = inv.Value("--scene");

  AppConfig config = AppConfig::From(inv);
  // Set before the App is built, because the App takes its config at construction.
  config.fixed_dt = dt;
  App app(config);
  const RunSummary summary = RunHeadless(app, scene ? *scene : std::string(), frames);
  summary.Print(stdout);
  return summary.clean() ? kExitOk : kExitFailure;
}

const CommandRegistration kRun{{
    .name = "run",
    .usage = "run --headless --frames N [--dt S] [--scene NAME]",
    .summary = "runs a scene for N frames on the fixed clock and prints a summary",
    .options = {{"--frames", "N", "how many frames to run"},
                {"--dt", "S", "seconds per frame (default 1/60)"},
                {"--scene", "NAME", "the scene to load (default: the first scene of the build)"}},
    .run = Run,
}};

}  // namespace
}  // namespace ar::app
