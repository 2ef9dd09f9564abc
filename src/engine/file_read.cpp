#include "engine/file_read.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ar {

namespace {

// One open, one size query, one read: a stage's first build reads dozens of small mesh and
// material files, and stream set-up, a character-at-a-time copy and separate existence checks
// were most of that build. The error cases come from the open itself.
template <typename Buffer>
FileRead ReadInto(const std::filesystem::path& file, Buffer& out) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kUnreadable;
  struct stat st {};
  FileRead result = FileRead::kOk;
  if (::fstat(fd, &st) != 0) {
    result = FileRead::kUnreadable;
  } else if (S_ISDIR(st.st_mode)) {
    result = FileRead::kFolder;
  } else {
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != out.size()) result = FileRead::kUnreadable;  // shrank or failed under us
  }
  ::close(fd);
  return result;
}

}  // namespace

FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out) { return ReadInto(file, out); }
FileRead ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out) { return ReadInto(file, out); }

bool ReadFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string& err) {
  if (ReadWholeFile(file, out) == FileRead::kOk) return true;
  err = "'" + file.string() + "': cannot open the file";
  return false;
}

}  // namespace ar
