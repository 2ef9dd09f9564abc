// Saved preferences: the player's small persistent key-value store (settings, progress flags,
// best scores), one SQLite database file in the player's data directory.
// Depends on: SQLite3, engine/log. Main thread only: no locking, one connection per store.
// Must never crash or refuse to start on a bad file: a corrupt database is moved aside and
// replaced, and a store that cannot touch the disk at all keeps working in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ar {

class Log;

enum class PrefType { Int, Float, String };

const char* PrefTypeName(PrefType type);

// Every Set is committed on its own before it returns, so a killed process keeps everything it
// set. Save() is the power-loss barrier: what was set before a successful Save() is on the disk.
//
// Reads never fail: a missing key, or a key stored with another type, reads as the default
// argument, which is the type's zero (0, 0.0f, "") when not given. HasKey() is true whatever
// the stored type. Keys and string values are arbitrary bytes, including quotes and NULs.
// Main thread only: the connection is opened without SQLite's mutexes and nothing here locks.
class Prefs {
 public:
  // Alternatives in PrefType order, so the index is the type.
  using Value = std::variant<std::int32_t, float, std::string>;

  struct Entry {
    std::string key;
    Value value;

    PrefType Type() const { return static_cast<PrefType>(value.index()); }
    bool operator==(const Entry&) const = default;
  };

  static constexpr const char* kFileName = "prefs.db";

  // $XDG_DATA_HOME/aisle-rush, else ~/.local/share/aisle-rush. The app's --data-dir overrides it.
  static std::filesystem::path DefaultDataDir();

  // Opens (creating the directory and file if needed) <data_dir>/prefs.db. A file that is not a
  // database, fails quick_check, has a foreign layout or cannot be opened is renamed to
  // prefs.db.corrupt-<unix time> (its -wal/-shm alongside) and replaced by a fresh one. A file that
  // is locked by another process, or a directory that cannot be used, leaves the store in memory.
  // Each of these logs one Error line naming the file and the reason.
  Prefs(Log& log, const std::filesystem::path& data_dir);
  // A store that lives and dies with the object: tests, and tools that must not touch the disk.
  static Prefs InMemory(Log& log);

  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // Each returns false (after logging) when the write did not reach the database.
  bool SetInt(std::string_view key, std::int32_t value);
  bool SetFloat(std::string_view key, float value);
  bool SetString(std::string_view key, std::string_view value);

  std::int32_t GetInt(std::string_view key, std::int32_t default_value = 0) const;
  float GetFloat(std::string_view key, float default_value = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view default_value = {}) const;

  bool HasKey(std::string_view key) const;
  bool DeleteKey(std::string_view key);
  bool DeleteAll();

  // Makes everything set so far durable against power loss; false (after logging) if it could not.
  // Costs a disk sync, so call it at natural pauses, not per frame. In memory it has nothing to do
  // and returns true. Destroying the store does the same work, so a clean exit is saved.
  bool Save();

  // Every key in byte order of the key, for dumps and the settings debugger.
  std::vector<Entry> All() const;

  // False for InMemory() and for a store that fell back to memory because the disk was unusable.
  bool IsPersistent() const { return !path_.empty(); }
  // The database file in use; empty when in memory.
  const std::filesystem::path& Path() const { return path_; }

 private:
  struct InMemoryTag {};
  Prefs(Log& log, InMemoryTag);

  // kBroken: the file itself is bad (move it aside). kUnavailable: locked, disk full and the like;
  // the file may be fine and must be left alone.
  enum class OpenResult { kOk, kBroken, kUnavailable };
  // Opens and checks one database; on failure leaves nothing open and says why in `reason`.
  OpenResult TryOpen(const std::string& filename, bool on_disk, std::string& reason);
  void OpenInMemory();
  void Close();
  // Moves a broken database and its -wal/-shm aside; returns where it went, empty on failure.
  std::filesystem::path MoveAside(const std::filesystem::path& file, std::string& reason);

  // Runs one bound write statement and resets it.
  bool Step(sqlite3_stmt* stmt, const char* what, std::string_view key);
  // Looks a key up; on a row the caller reads columns 0 (type) and 1 (value), then resets.
  bool Find(std::string_view key) const;
  void EndFind() const;
  void Report(const char* what, std::string_view key, int rc) const;
  void ReportOk() const;

  Log& log_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* delete_all_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  // A failing disk fails every call; log the first failure and the recovery, not each frame.
  mutable bool failing_ = false;
};

}  // namespace ar
