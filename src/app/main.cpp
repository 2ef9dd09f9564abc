// aisle-rush: the one executable. Each subcommand lives in its own cmd_*.cpp and registers itself;
// `aisle-rush --help` lists them.
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ar::app::Main(args);
}
