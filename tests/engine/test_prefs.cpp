/*
 * Tests Prefs, a typed key-value store kept in an SQLite file, through its own interface and
 * through separate connections to the same file. In-memory stores cover the value rules, while
 * temporary directories hold the cases about reopening, damage, locks, permissions and batches.
 * Where a file must be reopened, the first store is closed by leaving its scope, because a second
 * store on a directory in use gets a copy in memory. Log lines are part of the contract, so a
 * CaptureSink is set up before the store whose messages it checks. The last tests fork a writer,
 * kill it, and compare the reopened store with the rounds it reported through a pipe.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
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

#include "common/prefs_on_disk.h"
#include "common/temp_dir.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace ar {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test_support::DurableInt;
using test_support::ExecSql;
using test_support::ReadAll;
using test_support::TempDir;
using test_support::WriteFile;

// Checked with a connection of its own so the store under test cannot vouch for itself.
std::string IntegrityCheck(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  // Without the CREATE flag a missing file fails here and yields "cannot open"; with it, SQLite
  // would make an empty database that passes the check.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    // The text belongs to the statement, so it is copied into result before finalize. A healthy
    // file gives the single row "ok"; a damaged one gives its first problem, since only one row is
    // read.
    result = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                              : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  }
  // Runs after a failed open too, because SQLite usually hands back a handle even then, and
  // closing a null one does nothing.
  sqlite3_close(db);
  return result;
}

// Bit-exact, so -0.0f and 0.0f differ; any NaN matches any NaN because SQLite keeps no payload.
bool SameValue(const Prefs::Value& a, const Prefs::Value& b) {
  // The type is part of the value: an int 0 and a float 0.0f are different here.
  if (a.index() != b.index()) return false;
  if (const float* fa = std::get_if<float>(&a)) {
    const float fb = std::get<float>(b);
    // Plain == would call -0.0f and 0.0f equal and NaN unequal to itself. The bit patterns
    // 0x80000000 and 0 keep the zeros apart, and the isnan pair lets NaN match.
    return (std::isnan(*fa) && std::isnan(fb)) || std::bit_cast<std::uint32_t>(*fa) == std::bit_cast<std::uint32_t>(fb);
  }
  return a == b;
}

std::string Describe(const Prefs::Value& v) {
  return std::visit(
      [](const auto& x) {
        // Quotes keep an empty string visible in a failure message and tell the string "3" from
        // the int 3.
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
        // One of the three branches below is compiled in for each supported type. A type added to
        // Value without a branch would leave this false and fail the expectation.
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
  // The two-argument calls need a default of the same type as the getter, otherwise std::get
  // throws. Calling without a default is a case of its own, as it tests the value the getter falls
  // back on by itself.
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
  // Declared after the log it writes to, so it is destroyed first. Its closing on return is what
  // lets callers read the database as one plain file.
  Prefs prefs(quiet, dir);
  for (int i = 0; i < count; ++i) prefs.SetString("key " + std::to_string(i), std::string(50, 'v'));
}

// Each test gets a new fixture, and so an empty directory. Stores are locals of the test bodies,
// so they are closed before dir_ and log_ go away.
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
  // An empty stored means nothing is written before the read, and an empty default_arg means the
  // getter is called without a default.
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
    // A new store for each row, so a "k" written by an earlier row cannot turn a missing-key case
    // into a stored one.
    Prefs prefs = Prefs::InMemory(log_);
    if (c.stored) Store(prefs, "k", *c.stored);
    // HasKey looks at presence and not at type: with 1.5f stored it is true, although GetInt on
    // the same key gives the default.
    EXPECT_EQ(prefs.HasKey("k"), c.stored.has_value());
    const V got = Read(prefs, "k", c.read_as, c.default_arg);
    // Compared with SameValue because EXPECT_EQ would fail the NaN row and let a lost sign on
    // negative zero pass.
    EXPECT_TRUE(SameValue(got, c.expected)) << "got " << Describe(got) << ", want " << Describe(c.expected);
  }
}

TEST_F(PrefsTest, OverwriteChangesValueAndTypeAndDeleteRemoves) {
  Prefs prefs = Prefs::InMemory(log_);
  prefs.SetInt("volume", 1);
  prefs.SetInt("volume", 2);
  EXPECT_EQ(prefs.GetInt("volume"), 2);

  prefs.SetString("volume", "loud");
  // The key now holds a string, so the int getter gives the caller's -1 and not the earlier 2.
  EXPECT_EQ(prefs.GetInt("volume", -1), -1);
  EXPECT_EQ(prefs.GetString("volume"), "loud");
  // A change of type must replace the entry; a size of 2 would mean the int and the string live
  // side by side.
  EXPECT_EQ(prefs.All().size(), 1u);

  prefs.SetFloat("music", 0.5f);
  EXPECT_TRUE(prefs.DeleteKey("volume"));
  EXPECT_FALSE(prefs.HasKey("volume"));
  EXPECT_EQ(prefs.GetString("volume", "gone"), "gone");
  EXPECT_TRUE(prefs.HasKey("music"));
  // Deleting a key that is not there counts as success, since the wanted state already holds.
  EXPECT_TRUE(prefs.DeleteKey("never-set"));

  prefs.SetInt("a", 1);
  EXPECT_TRUE(prefs.DeleteAll());
  EXPECT_TRUE(prefs.All().empty());
  EXPECT_FALSE(prefs.HasKey("music"));
  // DeleteAll empties the store but must leave it usable for new writes.
  prefs.SetInt("a", 5);
  EXPECT_EQ(prefs.GetInt("a"), 5);
}

TEST_F(PrefsTest, KeysAreArbitraryBytes) {
  // The s suffix on "a\0b" keeps the NUL and what follows. As a plain literal it would end at the
  // NUL and become a second "a", so it also tests that keys are not cut there.
  const std::string keys[] = {
      "",         "'; DROP TABLE prefs; --", "\"quoted\" ?1 :name @x $y %", "ключ 🎮", "a", "a\0b"s,
      "\xff\xfe", std::string(10000, 'k'),
  };
  Prefs prefs(log_, dir_.path());
  // All keys are written before any is read, so two keys that collapsed into one would show as a
  // wrong number. Starting at 100 keeps the values away from the getter's default of 0.
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_TRUE(prefs.SetInt(keys[i], static_cast<std::int32_t>(i) + 100)) << i;
  }
  for (size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(prefs.GetInt(keys[i]), static_cast<std::int32_t>(i) + 100) << i;
  }
  const auto all = prefs.All();
  ASSERT_EQ(all.size(), std::size(keys));
  for (const auto& entry : all) {
    // Together with the size check above, this shows that keys come back byte for byte and not
    // merged or altered.
    EXPECT_EQ(std::count(std::begin(keys), std::end(keys), entry.key), 1);
  }
  // A default-constructed view carries a null pointer; it is still the empty key and empty value.
  EXPECT_TRUE(prefs.SetString(std::string_view{}, std::string_view{}));
  // The empty key held the int 100 from the first loop. Getting "" and not "missing" shows that
  // the null view replaced it with a real, empty string.
  EXPECT_EQ(prefs.GetString("", "missing"), "");
  EXPECT_EQ(IntegrityCheck(File()), "ok");
}

TEST_F(PrefsTest, AllListsEveryKeyWithTypeInKeyOrder) {
  Prefs prefs = Prefs::InMemory(log_);
  prefs.SetString("name", "Pat");
  prefs.SetFloat("music", 0.25f);
  prefs.SetInt("best", 4200);
  prefs.SetInt("Best", -1);
  // The order is by bytes, so "Best" (B is 0x42) comes before "best" (b is 0x62), and keys that
  // differ only in case stay separate. The indexes 2 and 3 below rely on this order.
  const std::vector<Prefs::Entry> expected = {{"Best", -1}, {"best", 4200}, {"music", 0.25f}, {"name", "Pat"s}};
  EXPECT_EQ(prefs.All(), expected);
  EXPECT_EQ(prefs.All()[2].Type(), PrefType::Float);
  EXPECT_STREQ(PrefTypeName(prefs.All()[3].Type()), "string");
}

TEST_F(PrefsTest, SurvivesReopenInANewDataDirectory) {
  // Neither level exists yet, so the store has to create both directories.
  const fs::path nested = dir_.path() / "a" / "b";
  {
    Prefs prefs(log_, nested);
    EXPECT_TRUE(prefs.IsPersistent());
    EXPECT_EQ(prefs.Path(), nested / "prefs.db");
    prefs.SetInt("level", 12);
    prefs.SetFloat("sensitivity", 1.75f);
    prefs.SetString("name", "Sam");
    // Set and removed in the same session, to show that a deletion reaches the file as well as a
    // write does.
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
  prefs.SetInt("coins", 30);
  // DurableInt gives -1 here because "coins" is not yet in the main file. The store stays open
  // through both reads, so the change to 30 comes from Save and not from closing.
  EXPECT_EQ(DurableInt(File(), "coins"), -1) << "the commit should still be only in the WAL";
  EXPECT_TRUE(prefs.Save());
  EXPECT_EQ(DurableInt(File(), "coins"), 30);
}

TEST_F(PrefsTest, BrokenDatabaseIsMovedAsideAndReplaced) {
  // damage gets the path where the store will look and makes the broken file there; reason is a
  // piece of text that the logged error must contain.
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
         // += on a copy of the path appends without a separator, giving "prefs.db-wal", the name
         // SQLite uses for the log beside the database.
         WriteFile(fs::path(f) += "-wal", "old wal");
       },
       "file is not a database"},
      {"damaged pages",
       [](const fs::path& f) {
         FillWithKeys(f.parent_path(), 2000);
         std::string bytes = ReadAll(f);
         // 2000 values of 50 bytes are at least 100000 bytes, so the range below exists. A failed
         // ASSERT leaves only this lambda, not the test.
         ASSERT_GT(bytes.size(), 16384u);
         // Overwrites 12288 bytes but spares the first 4096, which hold SQLite's 100-byte header.
         // The file still looks like a database, so the damage has to be found in its pages.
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
         // SQLite cannot open a directory as a database. It must be moved as a whole, with the
         // file inside it, and not emptied or deleted.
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
    // Taken before the store touches anything. A directory has no bytes to compare, so its case
    // checks the inner file instead.
    const std::string before = fs::is_regular_file(file) ? ReadAll(file) : "";
    const std::string wal_before = fs::exists(fs::path(file) += "-wal") ? ReadAll(fs::path(file) += "-wal") : "";

    CaptureSink capture(log_);
    {
      Prefs prefs(log_, dir.path());
      ASSERT_TRUE(prefs.IsPersistent());
      // The replacement starts empty, so a key nobody wrote gives the default of 3.
      EXPECT_EQ(prefs.GetInt("anything", 3), 3);
      EXPECT_TRUE(prefs.SetInt("fresh", 1));
    }

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // A log moved along with the database keeps the same name plus its suffix, so leaving out
      // side files makes one damaged store count as one entry.
      if (name.starts_with("prefs.db.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
        aside.push_back(entry.path());
      }
    }
    // An ASSERT, because aside[0] is used from here on.
    ASSERT_EQ(aside.size(), 1u);
    if (fs::is_directory(aside[0])) {
      EXPECT_EQ(ReadAll(aside[0] / "inside"), "kept");
    } else {
      // A plain bool comparison, so a failure does not print thousands of raw bytes as EXPECT_EQ
      // would.
      EXPECT_TRUE(ReadAll(aside[0]) == before) << "the broken file must be kept as it was";
    }
    if (!wal_before.empty()) {
      EXPECT_TRUE(ReadAll(fs::path(aside[0]) += "-wal") == wal_before) << "its WAL must be kept as it was";
    }

    std::vector<LogLine> errors;
    for (const LogLine& line : capture.Lines()) {
      if (line.channel == LogChannel::Error) errors.push_back(line);
    }
    // One failure gives one error line, and that line has to name the original path, the new path
    // and the reason. Lines on other channels are not counted.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find(file.string()), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(aside[0].string()), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(c.reason), std::string::npos) << errors[0].text;

    // The store that wrote "fresh" has been closed by its scope, so the 1 can only come from the
    // file on disk.
    Prefs reopened(log_, dir.path());
    EXPECT_EQ(reopened.GetInt("fresh"), 1) << "the replacement must be a real file, not memory";
    EXPECT_EQ(IntegrityCheck(file), "ok");
  }
}

TEST_F(PrefsTest, UnusableDirectoryFallsBackToMemory) {
  // A regular file stands where a parent directory is needed, so "file/data" cannot be created,
  // whatever the user's permissions.
  WriteFile(dir_.path() / "file", "x");
  CaptureSink capture(log_);
  Prefs prefs(log_, dir_.path() / "file" / "data");
  EXPECT_FALSE(prefs.IsPersistent());
  EXPECT_TRUE(prefs.Path().empty());
  EXPECT_TRUE(prefs.SetInt("x", 4));
  EXPECT_EQ(prefs.GetInt("x"), 4);
  // With no file behind the store there is nothing to flush, and Save reports success so callers
  // need no special case.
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
  // BEGIN EXCLUSIVE takes the lock, the select makes SQLite really use the file, and the exclusive
  // locking mode with the open transaction holds the lock until the connection is closed.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM prefs;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);
  {
    CaptureSink capture(log_);
    Prefs prefs(log_, dir_.path());
    EXPECT_FALSE(prefs.IsPersistent());
    EXPECT_TRUE(prefs.SetInt("x", 1));
    // The failed open gives one error in total, and the write to memory adds no second one.
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, LogChannel::Error);
    EXPECT_NE(lines[0].text.find(File().string()), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("left it untouched"), std::string::npos) << lines[0].text;
  }
  // Has to come before the last open below, which would otherwise meet the same lock and read from
  // memory.
  sqlite3_close(holder);
  // A lock must not be taken for damage, so no file may have been moved aside.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("prefs.db.corrupt")) << entry.path();
  }
  EXPECT_EQ(Prefs(log_, dir_.path()).GetInt("stars"), 3);
}

// A batch lands whole or not at all: committed, abandoned, nested, and with a write that fails
// half-way (a trigger stands in for a disk that refuses one write).
TEST_F(PrefsTest, ABatchKeepsAllOfItsWritesOrNone) {
  Prefs prefs(log_, dir_.path());
  // Gives both values as one string, such as "2,2", so a half-applied batch shows at once as
  // "3,2".
  auto state = [&] { return std::to_string(prefs.GetInt("a")) + "," + std::to_string(prefs.GetInt("b")); };
  prefs.SetInt("a", 1);
  prefs.SetInt("b", 1);
  {
    Prefs::Batch batch(prefs);
    prefs.SetInt("a", 2);
    EXPECT_EQ(prefs.GetInt("a"), 2) << "reads see the batch's writes at once";
    prefs.SetInt("b", 2);
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_EQ(state(), "2,2");
  {
    // Leaves the scope without Commit, and the destructor then undoes the write of 3.
    Prefs::Batch abandoned(prefs);
    prefs.SetInt("a", 3);
  }
  EXPECT_EQ(state(), "2,2");
  {
    Prefs::Batch outer(prefs);
    {
      Prefs::Batch inner(prefs);
      prefs.SetInt("a", 4);
      // The inner Commit succeeds, yet the 4 is lost when the outer batch is abandoned.
      EXPECT_TRUE(inner.Commit());
    }
    prefs.SetInt("b", 4);
  }
  EXPECT_EQ(state(), "2,2") << "an inner commit is only a part of the outer batch";

  // Added through another connection while the store is open. It refuses inserts of key 'b' only,
  // so "a" can still be written inside the batch before the failure.
  ExecSql(File(), "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'b' BEGIN SELECT RAISE(ABORT, 'no room'); END");
  {
    CaptureSink capture(log_);
    Prefs::Batch batch(prefs);
    EXPECT_TRUE(prefs.SetInt("a", 5));
    EXPECT_FALSE(prefs.SetInt("b", 5));
    // The trigger does not match 'c'. This write fails because the batch is already lost, and
    // accepting it would store part of a batch.
    EXPECT_FALSE(prefs.SetInt("c", 5)) << "the rest of a lost batch is refused";
    EXPECT_FALSE(batch.Commit());
    const auto lines = capture.Lines();
    // Only the write that failed is logged; the refused "c" and the failed Commit add no lines.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, LogChannel::Error);
    EXPECT_NE(lines[0].text.find("no room"), std::string::npos) << lines[0].text;
  }
  EXPECT_EQ(state(), "2,2");
  EXPECT_FALSE(prefs.HasKey("c"));
  // The trigger is still there but concerns 'b' alone, so a single write outside a batch goes
  // through.
  EXPECT_TRUE(prefs.SetInt("a", 6)) << "the store goes on after a lost batch";
  ExecSql(File(), "DROP TRIGGER refuse");
  EXPECT_TRUE(prefs.Save());
  EXPECT_EQ(DurableInt(File(), "a"), 6);
  EXPECT_EQ(DurableInt(File(), "b"), 2);
}

// Another copy of the game on the same data directory: it sees the progress (even what is still
// only in the log) and writes nothing, so the first copy's saves are never interleaved.
TEST_F(PrefsTest, ASecondStoreOnTheDirectoryRunsOnACopyInMemory) {
  {
    Prefs first(log_, dir_.path());
    ASSERT_TRUE(first.IsPersistent());
    // Stays in the log while the first store is open, so a second store that read only the main
    // file would miss the 7.
    first.SetInt("Stage_Level", 7);
    {
      CaptureSink capture(log_);
      Prefs second(log_, dir_.path());
      EXPECT_FALSE(second.IsPersistent());
      EXPECT_EQ(second.GetInt("Stage_Level"), 7);
      // Succeeds, but changes only the second store's copy. The first store still reads 7 further
      // down.
      EXPECT_TRUE(second.SetInt("Stage_Level", 9));
      EXPECT_EQ(second.GetInt("Stage_Level"), 9);
      const auto lines = capture.Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].channel, LogChannel::Warning);
      EXPECT_NE(lines[0].text.find("another copy of the game is using '" + dir_.path().string() + "'"),
                std::string::npos)
          << lines[0].text;
    }
    EXPECT_EQ(first.GetInt("Stage_Level"), 7);
    EXPECT_TRUE(first.SetInt("Money", 5));
  }
  // The directory is free again once the first store has gone.
  Prefs again(log_, dir_.path());
  EXPECT_TRUE(again.IsPersistent());
  EXPECT_EQ(again.GetInt("Stage_Level"), 7);
  EXPECT_EQ(again.GetInt("Money"), 5);
}

TEST_F(PrefsTest, AnEmptyFileIsAFreshStoreWithAWarning) {
  WriteFile(File(), "");
  CaptureSink capture(log_);
  Prefs prefs(log_, dir_.path());
  // SQLite treats a file of zero bytes as a new database, so this is not handled as damage:
  // nothing is moved, and only a warning is given.
  EXPECT_TRUE(prefs.IsPersistent());
  EXPECT_TRUE(prefs.All().empty());
  std::vector<LogLine> said;
  for (const LogLine& line : capture.Lines()) {
    if (line.channel != LogChannel::Normal) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].channel, LogChannel::Warning);
  EXPECT_NE(said[0].text.find("'" + File().string() + "' is empty (0 bytes)"), std::string::npos) << said[0].text;
}

// Opens the store in `dir` in a child process that may not write it, and reports what it saw:
// as root, the child runs as the user nobody (another user's store); otherwise the write
// permissions are taken away for it. Returns the child's report, or "skip" when it could not
// be arranged.
std::string OpenAsReader(const fs::path& dir, bool dir_writable, bool file_readable) {
  const fs::path file = dir / Prefs::kFileName;
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    const bool root = geteuid() == 0;
    // As root the child becomes another user, so the bits for others decide: 0777 or 0755.
    // Otherwise it remains the owner and the owner's bits decide: 0700 or 0500.
    const mode_t dir_mode = root ? (dir_writable ? 0777 : 0755) : (dir_writable ? 0700 : 0500);
    // No combination lets the child write the file. Whether it can read it is the only thing that
    // varies.
    const mode_t file_mode = root ? (file_readable ? 0644 : 0600) : (file_readable ? 0444 : 0);
    // The modes are set while the process still has its rights, and the group changes before the
    // user because a process that has given up root cannot change its group. The access call finds
    // the case where a parent directory is closed to the new user.
    const bool arranged = chmod(dir.c_str(), dir_mode) == 0 && chmod(file.c_str(), file_mode) == 0 &&
                          (!root || (setgid(65534) == 0 && setuid(65534) == 0)) && access(dir.c_str(), X_OK) == 0;
    if (!arranged) {
      out = "skip";
    } else {
      Log log;
      log.SetEchoToStderr(false);
      CaptureSink capture(log);
      {
        // Closed before the captured lines are read, so messages logged on closing are in the
        // report too.
        Prefs prefs(log, dir);
        out += "persistent=" + std::to_string(prefs.IsPersistent()) +
               " stage=" + std::to_string(prefs.GetInt("Stage_Level", -1));
        out += " set=" + std::to_string(prefs.SetInt("Stage_Level", 8));
        out += " then=" + std::to_string(prefs.GetInt("Stage_Level", -1));
      }
      for (const LogLine& line : capture.Lines()) {
        if (line.channel != LogChannel::Normal) out += std::string("\n") + LogChannelName(line.channel) + ": " + line.text;
      }
    }
    const ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    // Leaves without running the parent's destructors or test teardown, which would delete the
    // directory the parent still needs.
    _exit(0);
  }
  // The read loop ends only when no write end is open, so keeping this one would make the parent
  // wait forever.
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  // Undone here so that the parent, when it is not root, can read the file again, open it as a
  // normal store and delete the directory.
  chmod(dir.c_str(), 0700);
  chmod(file.c_str(), 0644);
  return out;
}

// A store this user may not write is no broken store: the progress in it shows, nothing is written
// next to it, and it is never moved aside. One that may not even be read is left alone too.
TEST_F(PrefsTest, AStoreThisUserMayNotWriteIsKeptAndItsProgressShows) {
  struct Case {
    const char* name;
    bool dir_writable;
    bool file_readable;
    const char* expected;  // the child's report, first line
    const char* said;      // in its one line that is not a plain log line
  };
  // In the unreadable case the stage is the caller's -1, since nothing could be copied, and the
  // channel is error and not warning. In each case the set works in memory, which gives then=8.
  const Case cases[] = {
      {"write-protected file", true, true, "persistent=0 stage=7 set=1 then=8", "warning: prefs: '"},
      {"another user's directory", false, true, "persistent=0 stage=7 set=1 then=8", "warning: prefs: '"},
      {"a file this user may not read", true, false, "persistent=0 stage=-1 set=1 then=8", "error: prefs: '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / Prefs::kFileName;
    {
      // The temporary owner closes the store before the child starts, so the child meets missing
      // permissions and not a lock.
      Prefs owner(log_, dir.path());
      owner.SetInt("Stage_Level", 7);
    }
    const std::string before = ReadAll(file);
    const std::string report = OpenAsReader(dir.path(), c.dir_writable, c.file_readable);
    // Ends the whole test, not just this row.
    if (report == "skip") GTEST_SKIP() << "cannot take the write permission away here";
    const size_t nl = report.find('\n');
    // Without a line break nl is npos and substr gives the whole report, so this comparison works
    // before the ASSERT that nl + 1 depends on.
    EXPECT_EQ(report.substr(0, nl), c.expected) << report;
    ASSERT_NE(nl, std::string::npos) << report;
    const std::string said = report.substr(nl + 1);
    EXPECT_EQ(said.find('\n'), std::string::npos) << "one line only:\n" << said;
    // rfind with position 0 can match only at the start, so the line must begin with the channel,
    // the prefix and the quoted path.
    EXPECT_EQ(said.rfind(c.said + file.string() + "'", 0), 0u) << said;
    if (c.file_readable) {
      EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
      EXPECT_NE(said.find("copy of it in memory"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find("left it untouched"), std::string::npos) << said;
    }
    EXPECT_TRUE(ReadAll(file) == before) << "the store was changed";
    // Only the database may be there: a log, a shared-memory file or a moved copy would have
    // another name.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), Prefs::kFileName) << "made or moved next to the store: " << entry.path();
    }
    EXPECT_EQ(Prefs(log_, dir.path()).GetInt("Stage_Level"), 7);
  }
}

TEST(PrefsDataDir, FollowsXdgThenHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  // An empty or relative XDG_DATA_HOME counts as unset, as the XDG rules ask, and the path under
  // HOME is used.
  const Case cases[] = {
      {"/x/data", "/home/p", "/x/data/aisle-rush"},
      {nullptr, "/home/p", "/home/p/.local/share/aisle-rush"},
      {"", "/home/p", "/home/p/.local/share/aisle-rush"},
      {"relative/dir", "/home/p", "/home/p/.local/share/aisle-rush"},
  };
  // Copies the value, because the pointer from getenv may become invalid once setenv changes the
  // variable.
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
    EXPECT_EQ(Prefs::DefaultDataDir("aisle-rush"), fs::path(c.expected));
  }
  // The environment belongs to the whole process, so both variables are put back, or unset again
  // if they were unset, for the tests that follow.
  put("XDG_DATA_HOME", old_xdg ? old_xdg->c_str() : nullptr);
  put("HOME", old_home ? old_home->c_str() : nullptr);
}

// A multi-page value next to the counter, so a kill can land inside a transaction that spans pages.
std::string Blob(std::int32_t i) { return std::string(12000, static_cast<char>('a' + i % 26)) + std::to_string(i); }

// A read from a pipe may give fewer than four bytes, so it continues until the int is whole. At
// end of input or on an error it returns false, and out may then be partly filled, which is why
// callers copy it only after true.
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
// leave through _exit so it never runs the parent's test teardown or the leak checker. Each round
// writes "first", the blob and "counter", one commit each or (batched) as one batch, and then
// reports the round.
[[noreturn]] void WriterChild(const fs::path& dir, std::int32_t start, int out_fd, bool batched) {
  Log log;
  log.SetEchoToStderr(false);
  Prefs prefs(log, dir);
  // The exit codes tell the parent what went wrong: 3 for a store that is not on disk, 4 for a
  // failed write or commit, 5 for a failed report.
  if (!prefs.IsPersistent()) _exit(3);
  for (std::int32_t i = start;; ++i) {
    // Made anew in each round, so a batch is destroyed before the next begins. Without batched it
    // stays empty and each set commits by itself.
    std::optional<Prefs::Batch> round;
    if (batched) round.emplace(prefs);
    if (!prefs.SetInt("first", i) || !prefs.SetString("blob", Blob(i)) || !prefs.SetInt("counter", i)) _exit(4);
    if (round && !round->Commit()) _exit(4);
    // Reported only after the commit. A kill between the two leaves one committed round that the
    // parent never hears of, which is why the checks accept last + 1.
    if (write(out_fd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(5);
  }
}

// Kills a writer at several points (before, across and long after SQLite's automatic checkpoints)
// and hands the reopened store and the last round the writer reported to `check` each time.
void KillWriterMidLoop(const fs::path& dir, bool batched, Log& log,
                       const std::function<void(Prefs&, std::int32_t last)>& check) {
  std::int32_t next = 1;
  for (int reports_before_kill : {1, 40, 230, 600}) {
    SCOPED_TRACE("kill after " + std::to_string(reports_before_kill) + " reports");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      WriterChild(dir, next, fds[1], batched);
    }
    // Leaves the child as the only holder of the write end, so its death ends the reads below.
    close(fds[1]);
    std::int32_t last = 0;
    std::int32_t value = 0;
    int reports = 0;
    // Stops at the wanted count, or earlier if the writer exits, which the status check below then
    // reports.
    while (reports < reports_before_kill && ReadInt(fds[0], value)) {
      last = value;
      ++reports;
    }
    // SIGKILL cannot be caught, so the writer gets no chance to close its store or finish a
    // transaction.
    kill(pid, SIGKILL);
    // Whatever was reported before the kill took effect was committed too.
    while (ReadInt(fds[0], value)) last = value;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A writer that failed by itself would leave a tidy store and prove nothing, so death by this
    // signal is required.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "writer stopped on its own, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_GE(last, next);

    // The first connection after the kill, so SQLite's recovery of the log happens here, before
    // the store is opened.
    EXPECT_EQ(IntegrityCheck(dir / Prefs::kFileName), "ok");
    Prefs prefs(log, dir);
    check(prefs, last);
    // Without batches "first" can be a round ahead: with first 41 and counter 40 the next writer
    // starts at 42, so no round number is used twice. The store closes at the end of this pass,
    // before the next fork.
    next = std::max(prefs.GetInt("first"), prefs.GetInt("counter")) + 1;
  }
}

TEST_F(PrefsTest, WriterKilledMidLoopLosesNoCommittedSet) {
  KillWriterMidLoop(dir_.path(), /*batched=*/false, log_, [](Prefs& prefs, std::int32_t last) {
    const std::int32_t counter = prefs.GetInt("counter");
    // The child may have committed one more than it managed to report, never fewer.
    EXPECT_TRUE(counter == last || counter == last + 1) << "counter " << counter << ", last reported " << last;
    const std::string blob = prefs.GetString("blob");
    // The blob is written before the counter, so a kill between them leaves counter 40 with the
    // blob of 41. The blob ends in its round number, so rounds 1 and 27, which share the letter b,
    // still differ.
    EXPECT_TRUE(blob == Blob(counter) || blob == Blob(counter + 1)) << "torn blob of size " << blob.size();
  });
}

// A batch is one commit: whatever instant the kill lands on, the three values are one round's.
TEST_F(PrefsTest, WriterKilledMidBatchLeavesNoMixedSet) {
  KillWriterMidLoop(dir_.path(), /*batched=*/true, log_, [](Prefs& prefs, std::int32_t last) {
    const std::int32_t counter = prefs.GetInt("counter");
    EXPECT_TRUE(counter == last || counter == last + 1) << "counter " << counter << ", last reported " << last;
    // Stricter than the unbatched test, where "first" and the blob may be one round ahead of the
    // counter. Here the commit covers the three values together, so they must agree exactly.
    EXPECT_EQ(prefs.GetInt("first"), counter) << "a round split by the kill";
    EXPECT_TRUE(prefs.GetString("blob") == Blob(counter)) << "the blob is from another round than the counters";
  });
}

}  // namespace
}  // namespace ar
