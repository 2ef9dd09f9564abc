// aisle-rush: the one executable. Subcommands: play, run, check-assets.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ar::app::Main(args);
}
