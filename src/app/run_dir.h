// The temporary data directory of one headless run (the autoplay, a replay): fresh progress away
// from the player's own, removed when the run ends.
//
//   RunDir dir;
//   if (!dir.Make("aisle-rush-autoplay", error)) ...;
//   config.data_dir = dir.data();   // <tmp>/aisle-rush-autoplay-XXXXXX/data
//
// A run that is killed (SIGKILL, a crash) cannot remove its directory, so making one first removes
// what earlier runs of the same kind left behind. Only directories that are provably ours and
// stale go: the name's prefix, owned by this user, holding an owner mark that names a process
// which no longer exists. Anything else under the temp folder is never touched.
#pragma once

#include <filesystem>
#include <string>

namespace ar::app {

class RunDir {
 public:
  RunDir() = default;
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  // Removes stale directories of `prefix`, then makes a new one under the temp folder holding the
  // owner mark and an empty data directory. False with the reason when it cannot.
  bool Make(const std::string& prefix, std::string& error);
  // The data directory; empty before a successful Make.
  const std::filesystem::path& data() const { return data_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path data_;
};

// Removes the <prefix>-* directories under `tmp` that runs which no longer exist left behind (see
// above); returns how many went.
int RemoveStaleRunDirs(const std::filesystem::path& tmp, const std::string& prefix);

// The owner mark inside a run directory.
inline constexpr const char* kRunDirOwnerFile = "owner";

}  // namespace ar::app
