// `aisle-rush automate [--assets DIR] [--data-dir DIR] [--seed S] [--scene NAME] [--prefs FILE]`:
// the game scene on the fixed
// clock, driven by one JSON command per line on standard input, one JSON answer per line on
// standard output (docs/automation.md). Log lines stay off the terminal; the `log` command reads
// them.
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/app.h"
#include "app/automation.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "engine/ui/ui_system.h"

namespace ar::app {
namespace {

int Automate(const Invocation& inv) {
  int64_t seed = 1;
  if (!inv.Int("--seed", seed, 0, 0xffffffffLL)) return kExitUsage;
  const std::string* scene = inv.Value("--scene");

  AppConfig config = AppConfig::From(inv);
  config.echo_log = false;
  App app(config);
  // The saved progress the session starts from, in place before anything reads it.
  if (const std::string* file = inv.Value("--prefs")) {
    if (std::string error = Automation::LoadPrefsFile(*app.prefs, *file); !error.empty()) {
      std::fprintf(stderr, "aisle-rush automate: --prefs %s\n", error.c_str());
      return kExitUsage;
    }
  }
  GameSession session(app, {.seed = static_cast<uint32_t>(seed)});
  Automation::Hooks hooks;
  hooks.click = [](World& world, const std::string& path, std::string& error) {
    return UiSystem::ClickPath(world, path, &error);
  };
  hooks.take_events = [&session] { return session.TakeEvents(); };
  // Made before the scene loads, so the first `log` answer holds the launch's lines too.
  auto automation = std::make_unique<Automation>(*app.world, *app.assets, *app.prefs, app.log, session.clock(),
                                                 session.input(), hooks);
  const std::string name = scene ? *scene : std::string(kGameScene);
  if (!session.LoadScene(name)) {
    std::fprintf(stderr, "aisle-rush automate: the scene '%s' did not load\n", name.c_str());
    return kExitFailure;
  }
  std::ios::sync_with_stdio(false);
  automation->Run(std::cin, std::cout);
  // The interface watches the world and the SDK threads: it goes before they do.
  automation.reset();
  session.Shutdown();
  return kExitOk;
}

const CommandRegistration kAutomate{{
    .name = "automate",
    .usage = "automate [--seed S] [--scene NAME] [--prefs FILE]",
    .summary = "drives the game with JSON commands on stdin, one JSON answer per line on stdout",
    .options = {{"--seed", "S", "seed of the game's random draws and the SDK stand-ins (default 1)"},
                {"--scene", "NAME", "the scene to load (default: Game)"},
                {"--prefs", "FILE", "a JSON object of saved preferences that replaces the saved ones before the scene loads"}},
    .run = Automate,
}};

}  // namespace
}  // namespace ar::app
