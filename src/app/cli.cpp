/*
 * Turns the process's arguments into one subcommand call and an exit code. Static registrations in
 * the command files fill a table before the entry point runs. The entry point then scans the
 * arguments twice: once to locate the command word, once to sort the remaining words into an
 * Invocation using the shared options and that command's own. The command's handler gets the
 * finished Invocation and pulls typed values from it, with range checks made at that point rather
 * than during parsing. Mistakes in the command line print usage to stderr and end with the usage
 * code before any handler runs.
 */
#include "app/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>

#include "app/identity.h"
#include "engine/prefs.h"

namespace ar::app {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on the first call, so a registration in another file can add to
// the table however the files' static initializers are ordered. A namespace-scope vector could
// still be unconstructed at that moment.
std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

const OptionSpec* FindOption(const std::vector<OptionSpec>& options, std::string_view name) {
  for (const auto& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// The pointer refers to an element of the table, and a later registration may move or re-sort the
// elements. Look commands up only once static initialization is over.
const Command* FindCommand(std::string_view name) {
  for (const auto& c : Table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The length test leaves a bare "--" out, so it counts as a plain word. "-h" and other single-dash
// words are not options here either, while "--help" is one and also passes IsHelp.
bool IsOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Gives an empty path when the link cannot be read; appending "assets" to that yields a path
// relative to the working directory.
fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

int UsageError(const std::string& message, const Command* command) {
  std::fprintf(stderr, "aisle-rush: %s\n", message.c_str());
  if (command) {
    PrintCommandUsage(*command, stderr);
  } else {
    PrintUsage(stderr);
  }
  return kExitUsage;
}

}  // namespace

// Sorting after each insertion keeps the usage listing in name order, whatever order the files
// registered in.
CommandRegistration::CommandRegistration(Command command) {
  auto& table = Table();
  table.push_back(std::move(command));
  std::sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
}

const std::vector<Command>& Commands() { return Table(); }

const std::vector<OptionSpec>& SharedOptions() {
  static const std::vector<OptionSpec> options{
      {"--assets", "DIR", "the assets folder (default: the one this build was made from)"},
      {"--data-dir", "DIR", "where the player's saved data lives (default: $XDG_DATA_HOME/aisle-rush)"},
      {"--headless", "", "no window, no sound; the fixed clock"},
      {"--sdk-sim", "FILE", "how the simulated ad, analytics and attribution SDKs behave (default: assets/sdk/simulation.json)"},
  };
  return options;
}

// The error_code overload makes a failed directory probe count as "not there" instead of throwing.
// When no candidate exists, the last return hands back a path that was not found, so callers
// cannot take the folder's existence for granted.
fs::path DefaultAssetsDir() {
  std::error_code ec;
#ifdef AR_DEFAULT_ASSETS
  const fs::path built_in = AR_DEFAULT_ASSETS;
  if (fs::is_directory(built_in, ec)) return built_in;
#endif
  // A build copied elsewhere with its assets beside it.
  const fs::path beside = ExecutableDir() / "assets";
  if (fs::is_directory(beside, ec)) return beside;
#ifdef AR_DEFAULT_ASSETS
  return built_in;
#else
  return "assets";
#endif
}

const std::string* Invocation::Value(std::string_view option) const {
  auto it = values.find(option);
  return it == values.end() ? nullptr : &it->second;
}

bool Invocation::Int(std::string_view option, int64_t& out, int64_t min, int64_t max) const {
  const std::string* v = Value(option);
  if (!v) return true;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(v->c_str(), &end, 10);
  // The empty check is needed because strtoll leaves end at the terminator for "", which would
  // otherwise read as 0. With "12x", end stops at the x and the value is refused.
  if (v->empty() || *end != '\0' || errno == ERANGE || n < min || n > max) {
    std::fprintf(stderr, "aisle-rush %s: %.*s expects a whole number from %lld to %lld, got '%s'\n", command.c_str(),
                 static_cast<int>(option.size()), option.data(), static_cast<long long>(min),
                 static_cast<long long>(max), v->c_str());
    return false;
  }
  out = n;
  return true;
}

bool Invocation::Double(std::string_view option, double& out, double min, double max) const {
  const std::string* v = Value(option);
  if (!v) return true;
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  // strtod accepts "nan" and "inf". NaN compares false against both bounds, so only the isfinite
  // test stops it.
  if (v->empty() || *end != '\0' || errno == ERANGE || !std::isfinite(d) || d < min || d > max) {
    std::fprintf(stderr, "aisle-rush %s: %.*s expects a number from %g to %g, got '%s'\n", command.c_str(),
                 static_cast<int>(option.size()), option.data(), min, max, v->c_str());
    return false;
  }
  out = d;
  return true;
}

void PrintCommandUsage(const Command& command, std::FILE* out) {
  std::fprintf(out, "usage: aisle-rush %s\n  %s\n", command.usage.c_str(), command.summary.c_str());
  for (const auto& o : command.options) {
    const std::string left = o.name + (o.value_name.empty() ? "" : " " + o.value_name);
    std::fprintf(out, "  %-18s %s\n", left.c_str(), o.help.c_str());
  }
  std::fprintf(out, "shared options:\n");
  for (const auto& o : SharedOptions()) {
    const std::string left = o.name + (o.value_name.empty() ? "" : " " + o.value_name);
    std::fprintf(out, "  %-18s %s\n", left.c_str(), o.help.c_str());
  }
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: aisle-rush <command> [options]\ncommands:\n");
  for (const auto& c : Commands()) std::fprintf(out, "  %-14s %s\n", c.name.c_str(), c.summary.c_str());
  std::fprintf(out, "shared options:\n");
  for (const auto& o : SharedOptions()) {
    const std::string left = o.name + (o.value_name.empty() ? "" : " " + o.value_name);
    std::fprintf(out, "  %-18s %s\n", left.c_str(), o.help.c_str());
  }
  std::fprintf(out, "'aisle-rush <command> --help' shows a command's own options.\n");
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given", nullptr);
  if (IsHelp(args[0]) || args[0] == "help") {
    PrintUsage(stdout);
    return kExitOk;
  }

  // The command is the first word that is neither an option nor a shared option's value, so
  // shared options may come first.
  size_t command_at = args.size();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!IsOption(a)) {
      if (IsHelp(a)) continue;
      command_at = i;
      break;
    }
    // With no '=' in the word, find gives npos and substr keeps it whole.
    const OptionSpec* shared = FindOption(SharedOptions(), a.substr(0, a.find('=')));
    // Steps over a separate value so it isn't mistaken for the command: in "--data-dir play
    // automate", index 1 is skipped and the command is at 2. Command-specific options are unknown
    // at this stage, so "--seed 5 automate" would take "5" as the command; they belong after it.
    if (shared && !shared->value_name.empty() && a.find('=') == std::string::npos) ++i;
  }
  if (command_at == args.size()) return UsageError("no command given", nullptr);
  const Command* command = FindCommand(args[command_at]);
  if (!command) return UsageError("unknown command '" + args[command_at] + "'", nullptr);

  Invocation inv;
  inv.command = command->name;
  std::optional<fs::path> assets, data_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == command_at) continue;
    const std::string& a = args[i];
    // Words are handled left to right, so an error in an earlier word is reported before a later
    // help request is seen.
    if (IsHelp(a)) {
      PrintCommandUsage(*command, stdout);
      return kExitOk;
    }
    if (!IsOption(a)) {
      if (!command->takes_arguments) return UsageError(command->name + ": unexpected argument '" + a + "'", command);
      inv.positionals.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    // Shared options are searched first, so a command's own option with the same name would never
    // be reached.
    const OptionSpec* option = FindOption(SharedOptions(), name);
    if (!option) option = FindOption(command->options, name);
    if (!option) return UsageError(command->name + ": unknown option '" + name + "'", command);
    std::string value;
    if (option->value_name.empty()) {
      if (eq != std::string::npos) return UsageError(command->name + ": " + name + " takes no value", command);
    } else if (eq != std::string::npos) {
      // Only the first '=' separates: "--prefs=a=b.json" gives the value "a=b.json".
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size() && i + 1 != command_at) {
      // The next word is taken even if it starts with dashes, which lets negative numbers through.
      // The command word itself is never consumed as a value.
      value = args[++i];
    } else {
      return UsageError(command->name + ": " + name + " needs a value (" + option->value_name + ")", command);
    }
    if (name == "--assets") {
      assets = value;
    } else if (name == "--data-dir") {
      data_dir = value;
    } else if (name == "--headless") {
      inv.headless = true;
    } else if (name == "--sdk-sim") {
      if (value.empty()) return UsageError(command->name + ": --sdk-sim needs a file name", command);
      inv.sdk_sim = value;
    } else {
      // A repeated option overwrites the earlier value, so the last one wins. Flags are stored
      // with an empty string, which is enough for Has.
      inv.values[name] = value;
    }
  }
  // The optionals tell "not given", which gets a default below, from "given but empty", as in
  // "--assets=".
  if ((assets && assets->empty()) || (data_dir && data_dir->empty())) {
    return UsageError(command->name + ": an empty folder name", command);
  }
  inv.assets = assets ? *assets : DefaultAssetsDir();
  inv.data_dir = data_dir ? *data_dir : Prefs::DefaultDataDir(kDataFolderName);

  // An exception derived from std::exception that escapes the handler becomes a message and the
  // failure code instead of terminating the process.
  try {
    return command->run(inv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aisle-rush %s: %s\n", command->name.c_str(), e.what());
    return kExitFailure;
  }
}

}  // namespace ar::app
