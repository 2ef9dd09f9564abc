// Command-line front end shared by every subcommand.
#pragma once

#include <string>
#include <vector>

namespace ar::app {

int Main(const std::vector<std::string>& args);

}  // namespace ar::app
