// A long session's memory: stage after stage played by the autopilot, headless on the fixed clock,
// with the toolkit and its SDK stand-ins running and appending to their record files in a scratch
// data directory, and an automation interface attached whose log and events are never read (the
// worst client of an `automate` session). Prints the resident memory once the first stage is done
// and every 100 stages after it, then the growth over the whole soak, with the heap in use beside
// it (resident memory also moves when the kernel reclaims pages on a busy machine; the heap does
// not). Memory, not time, is the figure: it must stay flat however long a session runs.
//
//   bench_soak [--stages N]     (default 1000)
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/automation.h"
#include "app/autoplay.h"
#include "app/game_session.h"

namespace {

using namespace ar;
namespace fs = std::filesystem;

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double HeapMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

int Soak(int stages) {
  std::string pattern = (fs::temp_directory_path() / "ar-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "bench_soak: cannot make a scratch data directory\n");
    return 1;
  }
  const fs::path data_dir = pattern;
  int status = 0;
  {
    app::AppConfig config;
    config.assets = AR_BENCH_ASSETS;
    config.data_dir = data_dir;
    config.echo_log = false;
    app::App app(config);
    app::GameSession session(app, app::GameSessionOptions{.seed = 1});
    app::Automation::Hooks hooks;
    hooks.take_events = [&session] { return session.TakeEvents(); };
    auto automation = std::make_unique<app::Automation>(*app.world, *app.assets, *app.prefs, app.log, session.clock(),
                                                        session.input(), hooks);
    app::Autoplay autoplay(session);
    std::string error;
    if (!autoplay.Begin(1, error)) {
      std::fprintf(stderr, "bench_soak: %s\n", error.c_str());
      return 1;
    }
    double start_mb = 0;
    double start_heap_mb = 0;
    int64_t frames = 0;
    int cleared = 0;
    for (int i = 1; i <= stages; ++i) {
      const app::StageOutcome outcome = autoplay.PlayStage();
      frames += outcome.frames;
      cleared += outcome.cleared ? 1 : 0;
      if (!outcome.problem.empty()) {
        std::fprintf(stderr, "bench_soak: stage %d: %s\n", outcome.stage, outcome.problem.c_str());
        status = 1;
        break;
      }
      if (i == 1) {
        start_mb = ResidentMb();
        start_heap_mb = HeapMb();
        std::printf("soak: after stage 1: resident %.1f MB, heap in use %.2f MB\n", start_mb, start_heap_mb);
      } else if (i % 100 == 0 || i == stages) {
        std::printf("soak: after %d stages (%d cleared, %lld frames): resident %.1f MB, heap in use %.2f MB\n", i,
                    cleared, static_cast<long long>(frames), ResidentMb(), HeapMb());
      }
      std::fflush(stdout);
    }
    const double end_mb = ResidentMb();
    const double end_heap_mb = HeapMb();
    const auto size_of = [&](const char* name) {
      std::error_code ec;
      const auto size = fs::file_size(data_dir / name, ec);
      return ec ? 0.0 : static_cast<double>(size);
    };
    const double records = size_of("analytics.jsonl") + size_of("attribution.jsonl");
    std::printf("soak: %d stages: resident %.1f MB after the first, %.1f MB at the end (%+.1f MB); heap in use "
                "%.2f MB -> %.2f MB (%+.2f MB); record files %.1f MB\n",
                stages, start_mb, end_mb, end_mb - start_mb, start_heap_mb, end_heap_mb, end_heap_mb - start_heap_mb,
                records / (1024.0 * 1024.0));
    // The interface watches the world: it goes first.
    automation.reset();
    session.Shutdown();
  }
  std::error_code ec;
  fs::remove_all(data_dir, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int stages = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--stages" && i + 1 < argc) {
      stages = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_soak [--stages N]\n");
      return 2;
    }
  }
  if (stages < 1) {
    std::fprintf(stderr, "bench_soak: --stages needs a positive number\n");
    return 2;
  }
  return Soak(stages);
}
