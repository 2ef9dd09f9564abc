/*
 * Gives a run a private directory under the temp folder and clears out those left by dead
 * processes. Make sweeps with RemoveStaleRunDirs, creates the directory, writes a mark holding its
 * own pid, then adds the data folder; the destructor deletes the whole tree. The mark links one
 * run to the next: MarkedPid must parse what an earlier Make wrote, so both have to agree on its
 * format.
 */
#include "app/run_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ar::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkPrefix = "aisle-rush run, pid ";

// lstat looks at a link itself, not its target; a path that cannot be examined counts as not ours.
bool OwnedByUs(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// The pid in an owner mark; 0 when the file is not one of ours, exactly as we write it.
pid_t MarkedPid(const fs::path& mark) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(mark, ec)) || !OwnedByUs(mark)) return 0;
  std::ifstream in(mark, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string prefix = kMarkPrefix;
  if (text.size() <= prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 || text.back() != '\n') return 0;
  long long pid = 0;
  // Stops before the final newline: "42\n" after the prefix gives 4, then 42. Any other character
  // rejects the mark.
  for (size_t i = prefix.size(); i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9' || pid > 1'000'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

// Signal 0 only probes. Just ESRCH proves the process is gone; EPERM, for instance, means it
// exists under another user.
bool ProcessGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int RemoveStaleRunDirs(const fs::path& tmp, const std::string& prefix) {
  int removed = 0;
  std::error_code ec;
  const std::string start = prefix + "-";
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& dir = it->path();
    if (dir.filename().string().rfind(start, 0) != 0) continue;
    // A symbolic link is never followed: it could point anywhere.
    std::error_code entry_ec;
    if (!fs::is_directory(fs::symlink_status(dir, entry_ec)) || !OwnedByUs(dir)) continue;
    const pid_t pid = MarkedPid(dir / kRunDirOwnerFile);
    if (pid <= 0 || !ProcessGone(pid)) continue;
    // Kept apart from ec, which ends the loop: one directory that cannot be removed must not stop
    // the sweep.
    std::error_code remove_ec;
    fs::remove_all(dir, remove_ec);
    if (!remove_ec) ++removed;
  }
  return removed;
}

bool RunDir::Make(const std::string& prefix, std::string& error) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) {
    error = "cannot find the temporary folder: " + ec.message();
    return false;
  }
  RemoveStaleRunDirs(tmp, prefix);
  std::string pattern = (tmp / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) {
    error = std::string("cannot make a temporary data directory: ") + std::strerror(errno);
    return false;
  }
  root_ = pattern;
  {
    std::ofstream mark(root_ / kRunDirOwnerFile, std::ios::binary | std::ios::trunc);
    mark << kMarkPrefix << getpid() << '\n';
    if (!mark.flush()) error = "cannot write the owner mark in " + root_.string();
  }
  // An empty error means success so far, so callers must pass it in empty.
  if (error.empty() && !fs::create_directory(root_ / "data", ec)) {
    error = "cannot make a temporary data directory in " + root_.string() + ": " + ec.message();
  }
  if (!error.empty()) {
    fs::remove_all(root_, ec);
    root_.clear();
    return false;
  }
  data_ = root_ / "data";
  return true;
}

RunDir::~RunDir() {
  if (root_.empty()) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

}  // namespace ar::app
