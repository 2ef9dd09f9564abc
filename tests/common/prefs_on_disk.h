// What the tests of saved progress share for looking at a prefs.db from outside the store under
// test: raw SQL through a connection of its own, and what the main file alone holds (the part a
// power cut keeps once the store has synced it).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace test_support {

inline void ExecSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The int `key` in the main database file without its write-ahead log; `missing` when absent.
inline std::int32_t DurableInt(const std::filesystem::path& file, const std::string& key, std::int32_t missing = -1) {
  TempDir copy;
  std::filesystem::copy_file(file, copy.path() / ar::Prefs::kFileName);
  ar::Log quiet;
  quiet.SetEchoToStderr(false);
  return ar::Prefs(quiet, copy.path()).GetInt(key, missing);
}

}  // namespace test_support
