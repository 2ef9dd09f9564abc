#include "app/cli.h"

#include <cstdio>

namespace ar::app {

int Main(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: aisle-rush <play|run|check-assets> [options]\n");
    return 2;
  }
  std::fprintf(stderr, "aisle-rush: unknown command '%s'\n", args[0].c_str());
  return 2;
}

}  // namespace ar::app
