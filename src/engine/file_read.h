// Reading whole files: the one reader behind assets, images, sounds, fonts and records.
// Depends on: the standard library and POSIX file calls. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ar {

enum class FileRead { kOk, kMissing, kFolder, kUnreadable };

// All of `file` into `out`; `out` is unspecified unless the result is kOk.
FileRead ReadWholeFile(const std::filesystem::path& file, std::string& out);
FileRead ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& out);

// Same, false with `err` naming the file when it cannot be read.
bool ReadFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string& err);

}  // namespace ar
