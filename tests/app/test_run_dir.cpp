// The headless runs' temporary data directories: what a killed run left behind is removed by the
// next run of its kind, and nothing else under the temp folder is touched.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/run_dir.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ar::app::RunDir;
using test_support::ReadAll;
using test_support::TempDir;

// A process id that was just in use and is free now.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A run directory as a run of `prefix` makes it, with `mark` as its owner mark (none: no mark).
fs::path Plant(const fs::path& tmp, const std::string& name, const std::optional<std::string>& mark) {
  const fs::path dir = tmp / name;
  fs::create_directories(dir / "data");
  std::ofstream(dir / "data" / "prefs.db") << "progress";
  if (mark) std::ofstream(dir / ar::app::kRunDirOwnerFile, std::ios::binary) << *mark;
  return dir;
}

std::string Mark(pid_t pid) { return "aisle-rush run, pid " + std::to_string(pid) + "\n"; }

class RunDirTest : public ::testing::Test {
 protected:
  RunDirTest() {
    const char* old = std::getenv("TMPDIR");
    if (old) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  ~RunDirTest() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  TempDir tmp_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(RunDirTest, MakingOneRemovesOnlyTheStaleDirectoriesOfItsKind) {
  const fs::path& tmp = tmp_.path();
  const pid_t dead = DeadPid();
  const fs::path stale = Plant(tmp, "aisle-rush-autoplay-AAAAAA", Mark(dead));
  const fs::path stale_too = Plant(tmp, "aisle-rush-autoplay-BBBBBB", Mark(DeadPid()));
  const fs::path kept[] = {
      Plant(tmp, "aisle-rush-autoplay-live01", Mark(getppid())),  // its run is still going
      Plant(tmp, "aisle-rush-autoplay-nomark", std::nullopt),     // not provably ours
      Plant(tmp, "aisle-rush-autoplay-other1", "pid " + std::to_string(dead) + "\n"),
      Plant(tmp, "aisle-rush-autoplay-other2", Mark(dead) + "and more\n"),
      Plant(tmp, "aisle-rush-replay-CCCCCC", Mark(dead)),  // another kind of run
      Plant(tmp, "someone-elses-XXXXXX", Mark(dead)),
  };
  // A link is never followed, whatever it points at.
  const fs::path target = Plant(tmp, "linked-target", Mark(dead));
  fs::create_directory_symlink(target, tmp / "aisle-rush-autoplay-link01");
  std::ofstream(tmp / "aisle-rush-autoplay-file01") << "a file";

  fs::path made;
  {
    RunDir run;
    std::string error;
    ASSERT_TRUE(run.Make("aisle-rush-autoplay", error)) << error;
    made = run.root();
    EXPECT_EQ(made.parent_path(), tmp);
    EXPECT_EQ(run.data(), made / "data");
    EXPECT_TRUE(fs::is_directory(run.data()));
    EXPECT_TRUE(fs::is_empty(run.data()));
    EXPECT_EQ(ReadAll(made / ar::app::kRunDirOwnerFile), Mark(getpid()));
    // A run going on now is not stale to the next one.
    EXPECT_EQ(ar::app::RemoveStaleRunDirs(tmp, "aisle-rush-autoplay"), 0);
    EXPECT_TRUE(fs::exists(made));
  }
  EXPECT_FALSE(fs::exists(made)) << "the run's own directory goes with it";
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(stale_too));
  for (const fs::path& dir : kept) EXPECT_EQ(ReadAll(dir / "data" / "prefs.db"), "progress") << dir;
  EXPECT_TRUE(fs::is_symlink(tmp / "aisle-rush-autoplay-link01"));
  EXPECT_EQ(ReadAll(target / "data" / "prefs.db"), "progress");
  EXPECT_EQ(ReadAll(tmp / "aisle-rush-autoplay-file01"), "a file");
}

}  // namespace
