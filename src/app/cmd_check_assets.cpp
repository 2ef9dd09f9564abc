// `aisle-rush check-assets [--assets DIR]`: loads every asset and reports every problem.
#include <cstdio>

#include "app/app.h"
#include "app/cli.h"

namespace ar::app {
namespace {

int CheckAssets(const Invocation& inv) {
  AppConfig config = AppConfig::From(inv);
  // A check must not touch the player's saved data, and prints its own report.
  config.persistent_prefs = false;
  config.echo_log = false;
  App app(config);
  size_t checked = 0;
  const auto problems = app.assets->CheckAll(&checked);
  for (const auto& p : problems) std::printf("%s\n", p.ToString().c_str());
  if (!problems.empty()) {
    std::printf("%zu problem%s in %s\n", problems.size(), problems.size() == 1 ? "" : "s",
                app.assets->root().string().c_str());
    return kExitFailure;
  }
  std::printf("all %zu assets OK\n", checked);
  return kExitOk;
}

const CommandRegistration kCheckAssets{{
    .name = "check-assets",
    .usage = "check-assets [--assets DIR]",
    .summary = "loads every asset and reports every problem; exit 1 if there is any",
    .run = CheckAssets,
}};

}  // namespace
}  // namespace ar::app
