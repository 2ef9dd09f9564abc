#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include "common/temp_dir.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace ar {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test_support::TempDir;

using test_support::ReadAll;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Checked with a connection of its own so the store under test cannot vouch for itself.
std::string IntegrityCheck(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    result = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                              : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

void ExecSql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Bit-exact, so -0.0f and 0.0f differ; any NaN matches any NaN because SQLite keeps no payload.
bool SameValue(const Prefs::Value& a, const Prefs::Value& b) {
  if (a.index() != b.index()) return false;
  if (const float* fa = std::get_if<float>(&a)) {
    const float fb = std::get<float>(b);
    return (std::isnan(*fa) && std::isnan(fb)) || std::bit_cast<std::uint32_t>(*fa) == std::bit_cast<std::uint32_t>(fb);
  }
  return a == b;
}

std::string Describe(const Prefs::Value& v) {
  return std::visit(
      [](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
          return "\"" + x + "\"";
        } else {
          return std::to_string(x);
        }
      },
      v);
}

void Store(Prefs& prefs, std::string_view key, const Prefs::Value& value) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        bool ok = false;
        if constexpr (std::is_same_v<T, std::int32_t>) ok = prefs.SetInt(key, x);
        if constexpr (std::is_same_v<T, float>) ok = prefs.SetFloat(key, x);
        if constexpr (std::is_same_v<T, std::string>) ok = prefs.SetString(key, x);
        EXPECT_TRUE(ok) << "storing " << Describe(value);
      },
      value);
}

// Reads `key` with the getter of `as`, passing the default only when one is given.
Prefs::Value Read(const Prefs& prefs, std::string_view key, PrefType as, const std::optional<Prefs::Value>& def) {
  switch (as) {
    case PrefType::Int: return def ? prefs.GetInt(key, std::get<std::int32_t>(*def)) : prefs.GetInt(key);
    case PrefType::Float: return def ? prefs.GetFloat(key, std::get<float>(*def)) : prefs.GetFloat(key);
    case PrefType::String: return def ? prefs.GetString(key, std::get<std::string>(*def)) : prefs.GetString(key);
  }
  return {};
}

// Leaves a healthy, fully checkpointed database with `count` keys in `dir`.
void FillWithKeys(const fs::path& dir, int count) {
  Log quiet;
  quiet.SetEchoToStderr(false);
  Prefs prefs(quiet, dir);
  for (int i = 0; i < count; ++i) prefs.SetString("key " + std::to_string(i), std::string(50, 'v'));
}

class PrefsTest : public ::testing::Test {
 protected:
  PrefsTest() { log_.SetEchoToStderr(false); }
  fs::path File() const { return dir_.path() / Prefs::kFileName; }

  Log log_;
  TempDir dir_;
};

TEST_F(PrefsTest, ReadsOfMissingKeysAndOtherTypesGiveTheDefault) {
  using V = Prefs::Value;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
  constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::optional<V> stored;
    PrefType read_as;
    std::optional<V> default_arg;
    V expected;
  };
  const Case cases[] = {
      {"missing int", {}, PrefType::Int, {}, V(0)},
      {"missing float", {}, PrefType::Float, {}, V(0.0f)},
      {"missing string", {}, PrefType::String, {}, V(""s)},
      {"missing int, default", {}, PrefType::Int, V(7), V(7)},
      {"missing float, default", {}, PrefType::Float, V(2.5f), V(2.5f)},
      {"missing string, default", {}, PrefType::String, V("dflt"s), V("dflt"s)},
      {"float read as int", V(1.5f), PrefType::Int, {}, V(0)},
      {"float read as int, default", V(1.5f), PrefType::Int, V(9), V(9)},
      {"digits read as int are not parsed", V("12"s), PrefType::Int, {}, V(0)},
      {"int read as float", V(3), PrefType::Float, {}, V(0.0f)},
      {"int read as string, default", V(3), PrefType::String, V("x"s), V("x"s)},
      {"string read as float", V("1.5"s), PrefType::Float, V(-1.0f), V(-1.0f)},
      {"stored int ignores default", V(3), PrefType::Int, V(9), V(3)},
      {"empty string is a value, not missing", V(""s), PrefType::String, V("x"s), V(""s)},
      {"int min", V(kIntMin), PrefType::Int, {}, V(kIntMin)},
      {"int max", V(kIntMax), PrefType::Int, {}, V(kIntMax)},
      {"negative zero", V(-0.0f), PrefType::Float, {}, V(-0.0f)},
      {"float max", V(kFloatMax), PrefType::Float, {}, V(kFloatMax)},
      {"denormal", V(kDenormal), PrefType::Float, {}, V(kDenormal)},
      {"infinity", V(-kInf), PrefType::Float, {}, V(-kInf)},
      {"NaN", V(kNaN), PrefType::Float, V(1.0f), V(kNaN)},
      {"0.1f survives the trip through double", V(0.1f), PrefType::Float, {}, V(0.1f)},
      {"string with NUL and bad UTF-8", V("a\0b\xff\xfe"s), PrefType::String, {}, V("a\0b\xff\xfe"s)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs prefs = Prefs::InMemory(log_);
    if (c.stored) Store(prefs, "k", *c.stored);
    EXPECT_EQ(prefs.HasKey("k"), c.stored.has_value());
    const V got = Read(prefs, "k", c.read_as, c.default_arg);
    EXPECT_TRUE(SameValue(got, c.expected)) << "got " << Describe(got) << ", want " << Describe(c.expected);
  }
}

TEST_F(PrefsTest, OverwriteChangesValueAndTypeAndDeleteRemoves) {
  Prefs prefs = Prefs::InMemory(log_);
  prefs.SetInt("volume", 1);
  prefs.SetInt("volume", 2);
  EXPECT_EQ(prefs.GetInt("volume"), 2);

  prefs.SetString("volume", "loud");
  EXPECT_EQ(prefs.GetInt("volume", -1), -1);
  EXPECT_EQ(prefs.GetString("volume"), "loud");
  EXPECT_EQ(prefs.All().size(), 1u);

  prefs.SetFloat("music", 0.5f);
  EXPECT_TRUE(prefs.DeleteKey("volume"));
  EXPECT_FALSE(prefs.HasKey("volume"));
  EXPECT_EQ(prefs.GetString("volume", "gone"), "gone");
  EXPECT_TRUE(prefs.HasKey("music"));
  EXPECT_TRUE(prefs.DeleteKey("never-set"));

  prefs.SetInt("a", 1);
  EXPECT_TRUE(prefs.DeleteAll());
  EXPECT_TRUE(prefs.All().empty());
  EXPECT_FALSE(prefs.HasKey("music"));
  prefs.SetInt("a", 5);
  EXPECT_EQ(prefs.GetInt("a"), 5);
}

TEST_F(PrefsTest, KeysAreArbitraryBytes) {
  const std::string keys[] = {
      "",         "'; DROP TABLE prefs; --", "\"quoted\" ?1 :name @x $y %", "ключ 🎮", "a", "a\0b"s,
      "\xff\xfe", std::string(10000, 'k'),
  };
  Prefs prefs(log_, dir_.path());
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_TRUE(prefs.SetInt(keys[i], static_cast<std::int32_t>(i) + 100)) << i;
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(prefs.GetInt(keys[i]), static_cast<std::int32_t>(i) + 100) << i;
  }
  const auto all = prefs.All();
  ASSERT_EQ(all.size(), std::size(keys));
  for (const auto& entry : all) {
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), entry.key), 1);
  }
  // A default-constructed view carries a null pointer; it is still the empty key and empty value.
  EXPECT_TRUE(prefs.SetString(std::string_view{}, std::string_view{}));
  EXPECT_EQ(prefs.GetString("", "missing"), "");
  EXPECT_EQ(IntegrityCheck(File()), "ok");
}

TEST_F(PrefsTest, AllListsEveryKeyWithTypeInKeyOrder) {
  Prefs prefs = Prefs::InMemory(log_);
  prefs.SetString("name", "Pat");
  prefs.SetFloat("music", 0.25f);
  prefs.SetInt("best", 4200);
  prefs.SetInt("Best", -1);
  const std::vector<Prefs::Entry> expected = {{"Best", -1}, {"best", 4200}, {"music", 0.25f}, {"name", "Pat"s}};
  EXPECT_EQ(prefs.All(), expected);
  EXPECT_EQ(prefs.All()[2].Type(), PrefType::Float);
  EXPECT_STREQ(PrefTypeName(prefs.All()[3].Type()), "string");
}

TEST_F(PrefsTest, SurvivesReopenInANewDataDirectory) {
  const fs::path nested = dir_.path() / "a" / "b";
  {
    Prefs prefs(log_, nested);
    EXPECT_TRUE(prefs.IsPersistent());
    EXPECT_EQ(prefs.Path(), nested / "prefs.db");
    prefs.SetInt("level", 12);
    prefs.SetFloat("sensitivity", 1.75f);
    prefs.SetString("name", "Sam");
    prefs.SetInt("deleted", 1);
    prefs.DeleteKey("deleted");
  }
  Prefs reopened(log_, nested);
  EXPECT_EQ(reopened.GetInt("level"), 12);
  EXPECT_EQ(reopened.GetFloat("sensitivity"), 1.75f);
  EXPECT_EQ(reopened.GetString("name"), "Sam");
  EXPECT_FALSE(reopened.HasKey("deleted"));
}

// The main file on its own must hold what was saved: that is the part an fsync'd checkpoint covers.
TEST_F(PrefsTest, SaveMovesCommittedWritesIntoTheMainFile) {
  Prefs prefs(log_, dir_.path());
  TempDir copy;
  auto main_file_alone = [&] {
    fs::copy_file(File(), copy.path() / Prefs::kFileName, fs::copy_options::overwrite_existing);
    Log quiet;
    quiet.SetEchoToStderr(false);
    return Prefs(quiet, copy.path()).GetInt("coins", -1);
  };
  prefs.SetInt("coins", 30);
  EXPECT_EQ(main_file_alone(), -1) << "the commit should still be only in the WAL";
  EXPECT_TRUE(prefs.Save());
  EXPECT_EQ(main_file_alone(), 30);
}

TEST_F(PrefsTest, BrokenDatabaseIsMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& f) { WriteFile(f, std::string(3000, '#') + "not a database"); },
       "file is not a database"},
      {"garbage with side files",
       [](const fs::path& f) {
         WriteFile(f, std::string(5000, '\x17'));
         WriteFile(fs::path(f) += "-wal", "old wal");
       },
       "file is not a database"},
      {"damaged pages",
       [](const fs::path& f) {
         FillWithKeys(f.parent_path(), 2000);
         std::string bytes = ReadAll(f);
         ASSERT_GT(bytes.size(), 16384u);
         for (size_t i = 4096; i < 16384; ++i) bytes[i] = static_cast<char>(i * 7);
         WriteFile(f, bytes);
       },
       "malformed"},
      {"header disagrees with the file",
       [](const fs::path& f) {
         FillWithKeys(f.parent_path(), 10);
         std::string bytes = ReadAll(f);
         bytes[39] = 7;  // freelist page count, big-endian at offset 36; the file has no free pages
         WriteFile(f, bytes);
       },
       "fails quick_check"},
      {"another program's table", [](const fs::path& f) { ExecSql(f, "CREATE TABLE prefs(name TEXT, setting BLOB)"); },
       "unexpected layout"},
      {"directory in the way",
       [](const fs::path& f) {
         fs::create_directory(f);
         WriteFile(f / "inside", "kept");
       },
       "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / Prefs::kFileName;
    c.damage(file);
    const std::string before = fs::is_regular_file(file) ? ReadAll(file) : "";
    const std::string wal_before = fs::exists(fs::path(file) += "-wal") ? ReadAll(fs::path(file) += "-wal") : "";

    CaptureSink capture(log_);
    {
      Prefs prefs(log_, dir.path());
      ASSERT_TRUE(prefs.IsPersistent());
      EXPECT_EQ(prefs.GetInt("anything", 3), 3);
      EXPECT_TRUE(prefs.SetInt("fresh", 1));
    }

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("prefs.db.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u);
    if (fs::is_directory(aside[0])) {
      EXPECT_EQ(ReadAll(aside[0] / "inside"), "kept");
    } else {
      EXPECT_TRUE(ReadAll(aside[0]) == before) << "the broken file must be kept as it was";
    }
    if (!wal_before.empty()) {
      EXPECT_TRUE(ReadAll(fs::path(aside[0]) += "-wal") == wal_before) << "its WAL must be kept as it was";
    }

    std::vector<LogLine> errors;
    for (const LogLine& line : capture.Lines()) {
      if (line.channel == LogChannel::Error) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(file.string()), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(aside[0].string()), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(c.reason), std::string::npos) << errors[0].text;

    Prefs reopened(log_, dir.path());
    EXPECT_EQ(reopened.GetInt("fresh"), 1) << "the replacement must be a real file, not memory";
    EXPECT_EQ(IntegrityCheck(file), "ok");
  }
}

TEST_F(PrefsTest, UnusableDirectoryFallsBackToMemory) {
  WriteFile(dir_.path() / "file", "x");
  CaptureSink capture(log_);
  Prefs prefs(log_, dir_.path() / "file" / "data");
  EXPECT_FALSE(prefs.IsPersistent());
  EXPECT_TRUE(prefs.Path().empty());
  EXPECT_TRUE(prefs.SetInt("x", 4));
  EXPECT_EQ(prefs.GetInt("x"), 4);
  EXPECT_TRUE(prefs.Save());
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].channel, LogChannel::Error);
  EXPECT_NE(lines[0].text.find((dir_.path() / "file" / "data").string()), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[0].text.find("in memory"), std::string::npos) << lines[0].text;
}

// Another process holding the lock is no reason to give up the player's progress. (Waits out the
// store's busy timeout once.)
TEST_F(PrefsTest, LockedDatabaseIsLeftAloneAndMemoryIsUsed) {
  {
    Prefs prefs(log_, dir_.path());
    prefs.SetInt("stars", 3);
  }
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM prefs;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);
  {
    CaptureSink capture(log_);
    Prefs prefs(log_, dir_.path());
    EXPECT_FALSE(prefs.IsPersistent());
    EXPECT_TRUE(prefs.SetInt("x", 1));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, LogChannel::Error);
    EXPECT_NE(lines[0].text.find(File().string()), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("left it untouched"), std::string::npos) << lines[0].text;
  }
  sqlite3_close(holder);
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("prefs.db.corrupt")) << entry.path();
  }
  EXPECT_EQ(Prefs(log_, dir_.path()).GetInt("stars"), 3);
}

TEST(PrefsDataDir, FollowsXdgThenHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/p", "/x/data/aisle-rush"},
      {nullptr, "/home/p", "/home/p/.local/share/aisle-rush"},
      {"", "/home/p", "/home/p/.local/share/aisle-rush"},
      {"relative/dir", "/home/p", "/home/p/.local/share/aisle-rush"},
  };
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto old_xdg = saved("XDG_DATA_HOME");
  const auto old_home = saved("HOME");
  auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    put("XDG_DATA_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(Prefs::DefaultDataDir(), fs::path(c.expected));
  }
  put("XDG_DATA_HOME", old_xdg ? old_xdg->c_str() : nullptr);
  put("HOME", old_home ? old_home->c_str() : nullptr);
}

// A multi-page value next to the counter, so a kill can land inside a transaction that spans pages.
std::string Blob(std::int32_t i) { return std::string(12000, static_cast<char>('a' + i % 26)) + std::to_string(i); }

bool ReadInt(int fd, std::int32_t& out) {
  char* p = reinterpret_cast<char*>(&out);
  size_t got = 0;
  while (got < sizeof out) {
    const ssize_t n = read(fd, p + got, sizeof out - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The parent has no other threads here, so the child may use the heap and SQLite freely; it must
// leave through _exit so it never runs the parent's test teardown or the leak checker.
[[noreturn]] void WriterChild(const fs::path& dir, std::int32_t start, int out_fd) {
  Log log;
  log.SetEchoToStderr(false);
  Prefs prefs(log, dir);
  if (!prefs.IsPersistent()) _exit(3);
  for (std::int32_t i = start;; ++i) {
    if (!prefs.SetString("blob", Blob(i)) || !prefs.SetInt("counter", i)) _exit(4);
    if (write(out_fd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(5);
  }
}

TEST_F(PrefsTest, WriterKilledMidLoopLosesNoCommittedSet) {
  std::int32_t next = 1;
  // Different kill points: before, across and long after SQLite's automatic checkpoints.
  for (int reports_before_kill : {1, 40, 230, 600}) {
    SCOPED_TRACE("kill after " + std::to_string(reports_before_kill) + " reports");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      WriterChild(dir_.path(), next, fds[1]);
    }
    close(fds[1]);
    std::int32_t last = 0;
    std::int32_t value = 0;
    int reports = 0;
    while (reports < reports_before_kill && ReadInt(fds[0], value)) {
      last = value;
      ++reports;
    }
    kill(pid, SIGKILL);
    // Whatever was reported before the kill took effect was committed too.
    while (ReadInt(fds[0], value)) last = value;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer stopped on its own, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_GE(last, next);

    EXPECT_EQ(IntegrityCheck(File()), "ok");
    Prefs prefs(log_, dir_.path());
    const std::int32_t counter = prefs.GetInt("counter");
    // The child may have committed one more than it managed to report, never fewer.
    EXPECT_TRUE(counter == last || counter == last + 1) << "counter " << counter << ", last reported " << last;
    const std::string blob = prefs.GetString("blob");
    EXPECT_TRUE(blob == Blob(counter) || blob == Blob(counter + 1)) << "torn blob of size " << blob.size();
    next = counter + 1;
  }
}

}  // namespace
}  // namespace ar
