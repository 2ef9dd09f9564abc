// Command-line front end shared by every subcommand: one option parser, one usage text, and a
// table of subcommands that each register themselves from their own file:
//
//   // src/app/cmd_frobnicate.cpp
//   static const ar::app::CommandRegistration kFrobnicate{{
//       .name = "frobnicate",
//       .usage = "frobnicate [--level N]",
//       .summary = "frobnicates the assets",
//       .options = {{"--level", "N", "how hard"}},
//       .run = [](const ar::app::Invocation& inv) { ... return ar::app::kExitOk; },
//   }};
//
// Shared options (--assets DIR, --data-dir DIR, --headless) are accepted before or after the
// command name. Exit codes: 0 success, 1 the command failed, 2 the command line was wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ar::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct OptionSpec {
  std::string name;        // "--frames"
  std::string value_name;  // "N"; empty for a flag
  std::string help;
};

// A parsed command line.
class Invocation {
 public:
  std::string command;
  std::filesystem::path assets;    // --assets, else the built-in assets folder
  std::filesystem::path data_dir;  // --data-dir, else the player's data directory
  std::filesystem::path sdk_sim;   // --sdk-sim, else the assets' sdk/simulation.json
  bool headless = false;
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> values;  // the command's own options ("" for flags)

  bool Has(std::string_view option) const { return values.count(option) != 0; }
  // Null when the option was not given.
  const std::string* Value(std::string_view option) const;
  // Typed reads of an option's value; `out` keeps its default when the option is absent. On a
  // malformed or out-of-range value they print why to stderr and return false: the command then
  // returns kExitUsage.
  bool Int(std::string_view option, int64_t& out, int64_t min, int64_t max) const;
  bool Double(std::string_view option, double& out, double min, double max) const;
};

struct Command {
  std::string name;
  std::string usage;    // one line, without the program name
  std::string summary;  // one line
  std::vector<OptionSpec> options;
  bool takes_arguments = false;  // positional arguments allowed
  std::function<int(const Invocation&)> run;
};

// Registers a subcommand at start-up; one static instance per subcommand file.
struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

const std::vector<Command>& Commands();
const std::vector<OptionSpec>& SharedOptions();
// The assets folder used when --assets is not given.
std::filesystem::path DefaultAssetsDir();
void PrintUsage(std::FILE* out);
void PrintCommandUsage(const Command& command, std::FILE* out);

int Main(const std::vector<std::string>& args);

}  // namespace ar::app
