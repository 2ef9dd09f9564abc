// Saved preferences: the player's small persistent key-value store (settings, progress flags,
// best scores), one SQLite database file in the player's data directory.
// Depends on: SQLite3, engine/log. Main thread only: no thread locking, one connection per store.
// Must never crash or refuse to start on a bad file: a corrupt database is moved aside and
// replaced, and a store that cannot touch the disk at all keeps working in memory. Must never
// move aside or write a healthy file it may not write to, or one another copy of the game holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
// set; writes that belong together go in one Batch and land together or not at all. Save() is the
// power-loss barrier: what was set before a successful Save() is on the disk.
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

  // $XDG_DATA_HOME/<app_folder>, else ~/.local/share/<app_folder>; in the browser, <app_folder> on
  // the page's persistent storage (see storage.h). The app's --data-dir overrides it.
  static std::filesystem::path DefaultDataDir(std::string_view app_folder);

  // Opens (creating the directory and file if needed) <data_dir>/prefs.db. A file that is not a
  // database, fails quick_check, has a foreign layout or cannot be opened is renamed to
  // prefs.db.corrupt-<unix time> (its -wal/-shm alongside) and replaced by a fresh one. A file that
  // is locked by another process, or a directory that cannot be used, leaves the store in memory.
  // Each of these logs one Error line naming the file and the reason.
  //
  // The store holds the data directory for as long as it lives. A second store on the same
  // directory (another copy of the game) and a healthy file this user may not write both run on a
  // copy of the file in memory: the progress shows, nothing is written, one Warning says so. An
  // empty (0-byte) file is used as a fresh store with one Warning.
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
  // An int key as stored, also one too wide for 32 bits (another program, a hand edit), for a
  // caller that clamps it; nullopt when the key is missing or holds another type.
  std::optional<std::int64_t> GetStoredInt(std::string_view key) const;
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

  // Writes made while a Batch lives are one transaction: Commit() keeps all of them, and a batch
  // ended without a successful Commit() (a failed write in it, an exception) keeps none. Reads see
  // the batch's writes at once. Batches nest; only the outermost commits.
  //
  //   Prefs::Batch save(prefs);
  //   prefs.SetInt("Stage_Level", 5);
  //   prefs.SetFloat("Money", 120);
  //   save.Commit();
  class Batch {
   public:
    explicit Batch(Prefs& prefs);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // False (after logging) when a write in the batch or the commit failed; then nothing of it is
    // kept. An inner batch only reports whether its writes succeeded so far.
    bool Commit();

   private:
    Prefs& prefs_;
    bool open_ = true;
  };

  // Told of every write that reached the store, in the order made: a Set with its value, a
  // DeleteKey with none, DeleteAll with an empty key and none. Writes of a batch that later rolls
  // back were made all the same. One observer at a time; an empty one detaches it.
  using WriteObserver = std::function<void(std::string_view key, const std::optional<Value>& value)>;
  void SetWriteObserver(WriteObserver observer) { write_observer_ = std::move(observer); }

  // False for InMemory() and for a store that fell back to memory because the disk was unusable.
  bool IsPersistent() const { return !path_.empty(); }
  // The database file in use; empty when in memory.
  const std::filesystem::path& Path() const { return path_; }

 private:
  struct InMemoryTag {};
  Prefs(Log& log, InMemoryTag);

  // kBroken: the file itself is bad (move it aside). kUnavailable: locked, disk full and the like;
  // the file may be fine and must be left alone. kReadOnly: this user may not write it.
  enum class OpenResult { kOk, kBroken, kUnavailable, kReadOnly };
  // Opens and checks one database; on failure leaves nothing open and says why in `reason`. A
  // `seed` connection's database is copied into the new one first (in memory only).
  OpenResult TryOpen(const std::string& filename, bool on_disk, std::string& reason, sqlite3* seed = nullptr);
  void OpenInMemory();
  // Opens a memory store holding a copy of `file`, read without writing anything next to it.
  // `see_wal`: read its write-ahead log too (a live writer's latest commits).
  OpenResult OpenCopy(const std::filesystem::path& file, bool see_wal, std::string& reason);
  // Takes the data directory for this store; false when another store (any process) holds it.
  bool LockDataDir(const std::filesystem::path& dir);
  void Close();
  // Moves a broken database and its -wal/-shm aside; returns where it went, empty on failure.
  std::filesystem::path MoveAside(const std::filesystem::path& file, std::string& reason);

  // Writes `key` with a value of `type`; SetInt, SetFloat and SetString differ only in the binding.
  template <typename BindValue>
  bool Store(std::string_view key, PrefType type, BindValue bind_value);
  // Runs one bound write statement and resets it.
  bool Step(sqlite3_stmt* stmt, const char* what, std::string_view key);
  // Runs BEGIN, COMMIT or ROLLBACK; false after logging.
  bool Control(sqlite3_stmt* stmt, const char* what);
  // Ends the innermost batch; true when what it wrote is kept (or, inner, still may be).
  bool EndBatch(bool commit);
  // Looks a key up; on a row the caller reads columns 0 (type) and 1 (value), then resets.
  bool Find(std::string_view key) const;
  void EndFind() const;
  void Report(const char* what, std::string_view key, int rc) const;
  // Tells the observer of a write that succeeded; returns `ok`.
  bool Noted(bool ok, std::string_view key, const Value& value) const;
  void ReportOk() const;

  Log& log_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* delete_all_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  int batch_depth_ = 0;
  // A write in the open batch failed (or the batch could not begin): the rest of it is refused
  // and the whole batch rolls back.
  bool batch_failed_ = false;
  // The data directory, held with flock() for the store's life; -1 when not held.
  int lock_fd_ = -1;
  // A failing disk fails every call; log the first failure and the recovery, not each frame.
  mutable bool failing_ = false;
  WriteObserver write_observer_;
};

}  // namespace ar
