// Saved preferences on SQLite: open-and-check, move-aside recovery, cached write-through statements.
// Depends on: SQLite3 (C API), engine/log. Main thread only.
// Must never build SQL text from a key or value (everything is bound), never allocate in Set
// beyond what SQLite does, and never throw or abort on a bad file.
//
// Why this is durable:
// The database runs in WAL mode with synchronous=NORMAL. A commit in WAL mode appends the changed
// pages to prefs.db-wal with ordinary write() calls before sqlite3_step() returns; from then on the
// bytes sit in the kernel's page cache, which belongs to the OS and not to our process, so a crash,
// abort or SIGKILL of the game at any instant cannot lose a committed Set, and a half-written
// transaction is recognised by its frame checksums and ignored on the next open (SQLite documents
// WAL commits as durable across application crashes in every synchronous mode; the kill test
// exercises exactly that). What NORMAL gives up is an fsync per commit: after a power loss or
// kernel panic the commits since the last sync can roll back, but the file is never corrupted.
// Save() closes that gap: a FULL checkpoint syncs the WAL, copies every committed frame into
// prefs.db and then syncs prefs.db, so everything set before a successful Save() survives power
// loss. This keeps Set free of fsync on the main thread (synchronous=FULL would fsync on every Set)
// and puts the one costly sync where the game chooses: pause, level end, quit. SQLite's automatic
// checkpoint (every 1000 WAL pages, so one Set in roughly a thousand pays for a sync) works the
// same way, and closing the store checkpoints as the last connection, so a clean exit is saved too.
// A Batch is one transaction, so its writes reach the WAL as one commit: a kill lands before it or
// after it, never inside.
//
// Why one writer: the store flock()s its data directory for its whole life. A second store there
// (another copy of the game) would interleave its saves with the first one's, key by key; it reads
// a copy into memory instead. A file this user may not write is copied the same way, because SQLite
// opens it read-only and every save would fail; it is healthy and must not be moved aside.

#include "engine/prefs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/log.h"
#include "engine/storage.h"

namespace ar {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID";

// Only 1..3 are ever written; anything else in a file (a newer game, a hand edit) reads as absent.
int TypeCode(PrefType type) { return static_cast<int>(type) + 1; }

std::string Quoted(const fs::path& path) {
  // Built by appending: GCC 12 at -O3 raises a false -Wrestrict on "'" + string + "'".
  std::string text = path.string();
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

std::string SqliteError(sqlite3* db, int rc) {
  // The connection's message describes its last failed call, which is not always the code we hold.
  const bool current = db && sqlite3_extended_errcode(db) == rc;
  std::string text = current ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return text + " (code " + std::to_string(rc) + ")";
}

constexpr int kBusyTimeoutMs = 1000;

// Codes that describe the moment (locks, memory, a full or failing disk), not the file's contents.
bool IsTransient(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT: return true;
    case SQLITE_IOERR:
      // A read that fails or comes up short is the file; every other I/O error is the machine.
      return rc != SQLITE_IOERR_READ && rc != SQLITE_IOERR_SHORT_READ;
    default: return false;
  }
}

int BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
  // An empty view may carry a null pointer, which SQLite would store as NULL rather than "".
  const char* data = text.data() ? text.data() : "";
  return sqlite3_bind_text64(stmt, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string ColumnBytes(sqlite3_stmt* stmt, int column) {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  const int size = sqlite3_column_bytes(stmt, column);
  return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Runs a statement and hands back its first column of its first row ("" when there is none).
int Query(sqlite3* db, const char* sql, std::string& first, std::string& error) {
  first.clear();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    bool have_first = false;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!have_first) {
        first = ColumnBytes(stmt, 0);
        have_first = true;
      }
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc != SQLITE_OK) error = SqliteError(db, rc);
  sqlite3_finalize(stmt);
  return rc;
}

// The checks a file passes before we trust it: readable, quick_check clean, and a prefs table (if
// any) of our layout. On failure says why in `reason` and leaves the last code in `rc`.
bool ContentsAreSound(sqlite3* db, std::string& reason, int& rc) {
  std::string result;
  std::string error;
  if ((rc = Query(db, "PRAGMA quick_check", result, error)) != SQLITE_OK) {
    reason = "not readable as a database: " + error;
    return false;
  }
  if (result != "ok") {
    reason = "fails quick_check: " + result;
    return false;
  }
  // A table of our name with other columns is someone else's file; find out before changing it.
  if ((rc = Query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'prefs'", result, error)) !=
      SQLITE_OK) {
    reason = "cannot read the schema: " + error;
    return false;
  }
  if (!result.empty() && (rc = Query(db, "SELECT key, type, value FROM prefs LIMIT 0", result, error)) != SQLITE_OK) {
    reason = "unexpected layout: " + error;
    return false;
  }
  return true;
}

// A file name as an SQLite URI path: everything but unreserved characters and '/' escaped.
std::string UriPath(const fs::path& file) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : file.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// Decodes the (type, value) pair at columns first, first+1; nullopt for rows we cannot trust.
std::optional<Prefs::Value> ReadValue(sqlite3_stmt* stmt, int first) {
  const int code = sqlite3_column_int(stmt, first);
  const int storage = sqlite3_column_type(stmt, first + 1);
  if (code == TypeCode(PrefType::Int)) {
    if (storage != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 v = sqlite3_column_int64(stmt, first + 1);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return Prefs::Value(static_cast<std::int32_t>(v));
  }
  if (code == TypeCode(PrefType::Float)) {
    // SQLite stores a NaN as NULL; reading it back as NaN keeps the round trip honest.
    if (storage == SQLITE_NULL) return Prefs::Value(std::numeric_limits<float>::quiet_NaN());
    if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER) return std::nullopt;
    return Prefs::Value(static_cast<float>(sqlite3_column_double(stmt, first + 1)));
  }
  if (code == TypeCode(PrefType::String)) {
    if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) return std::nullopt;
    return Prefs::Value(ColumnBytes(stmt, first + 1));
  }
  return std::nullopt;
}

}  // namespace

const char* PrefTypeName(PrefType type) {
  switch (type) {
    case PrefType::Int: return "int";
    case PrefType::Float: return "float";
    case PrefType::String: return "string";
  }
  return "unknown";
}

fs::path Prefs::DefaultDataDir(std::string_view app_folder) {
  if (const char* root = PersistentRoot()) return fs::path(root) / app_folder;
  // The XDG base-directory rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / app_folder;
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  }
  // No home at all (a stripped-down service account): keep the data next to where we run.
  if (home.empty()) return fs::path(app_folder);
  return fs::path(home) / ".local" / "share" / app_folder;
}

Prefs::Prefs(Log& log, const fs::path& data_dir) : log_(log) {
  std::error_code ec;
  fs::path dir = fs::absolute(data_dir, ec);
  if (ec) dir = data_dir;
  fs::create_directories(dir, ec);
  if (ec) {
    log_.Error("prefs: cannot create data directory " + Quoted(dir) + " (" + ec.message() +
               "); preferences are kept in memory and lost at exit");
    OpenInMemory();
    return;
  }

  const fs::path file = dir / kFileName;
  std::string reason;
  if (!LockDataDir(dir)) {
    // Two writers would interleave their saves, the last one winning key by key. The other copy
    // owns the file: this one shows its progress and writes nothing, not even a fix for a bad file.
    if (OpenCopy(file, /*see_wal=*/true, reason) == OpenResult::kOk) {
      log_.Warning("prefs: another copy of the game is using " + Quoted(dir) +
                   "; running on a copy of its preferences in memory, nothing from this session is saved");
    } else {
      log_.Warning("prefs: another copy of the game is using " + Quoted(dir) + " and its preferences could not be read (" +
                   reason + "); running on empty preferences in memory, nothing from this session is saved");
      OpenInMemory();
    }
    return;
  }

  const bool existed = fs::exists(fs::symlink_status(file, ec));
  if (existed && fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec) {
    // SQLite takes an empty file for an empty database; whatever it held is gone already.
    log_.Warning("prefs: " + Quoted(file) + " is empty (0 bytes), so it holds no saved progress; starting from fresh preferences");
  }
  const OpenResult first = TryOpen(file.string(), true, reason);
  if (first == OpenResult::kOk) {
    path_ = file;
    log_.Info("prefs: using " + Quoted(file));
    return;
  }
  if (first == OpenResult::kReadOnly) {
    // Write-protected, or another user's: the progress in it is fine, we just may not add to it.
    // The log is read too when one lies next to it, since it may hold the last commits.
    fs::path wal = file;
    wal += "-wal";
    std::string copy_reason;
    OpenResult copy = OpenCopy(file, fs::exists(wal, ec), copy_reason);
    if (copy == OpenResult::kUnavailable) copy = OpenCopy(file, false, copy_reason);
    if (copy == OpenResult::kOk) {
      log_.Warning("prefs: " + Quoted(file) + " " + reason +
                   "; running on a copy of it in memory, nothing from this session is saved");
      return;
    }
    reason = copy_reason;
    if (copy == OpenResult::kUnavailable) {
      log_.Error("prefs: " + Quoted(file) + " cannot be written and cannot be read right now (" + reason +
                 "); left it untouched, preferences are kept in memory and lost at exit");
      OpenInMemory();
      return;
    }
  } else if (first == OpenResult::kUnavailable && existed) {
    // Busy or out of disk says nothing about the file; moving it aside would lose good progress.
    log_.Error("prefs: " + Quoted(file) + " cannot be used right now (" + reason +
               "); left it untouched, preferences are kept in memory and lost at exit");
    OpenInMemory();
    return;
  }

  if (existed) {
    std::string move_reason;
    const fs::path aside = MoveAside(file, move_reason);
    if (aside.empty()) {
      log_.Error("prefs: " + Quoted(file) + " is unusable (" + reason + ") and could not be moved aside (" +
                 move_reason + "); preferences are kept in memory and lost at exit");
      OpenInMemory();
      return;
    }
    log_.Error("prefs: " + Quoted(file) + " is unusable (" + reason + "); moved it aside to " + Quoted(aside) +
               " and started with empty preferences");
    if (TryOpen(file.string(), true, reason) == OpenResult::kOk) {
      path_ = file;
      return;
    }
  }
  log_.Error("prefs: cannot create " + Quoted(file) + " (" + reason +
             "); preferences are kept in memory and lost at exit");
  OpenInMemory();
}

Prefs::Prefs(Log& log, InMemoryTag) : log_(log) { OpenInMemory(); }

Prefs Prefs::InMemory(Log& log) { return Prefs(log, InMemoryTag{}); }

Prefs::~Prefs() {
  Close();
  // Only after the connection has closed (and folded its log back), so the next copy to take the
  // directory finds the file complete.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Prefs::LockDataDir(const fs::path& dir) {
  // The browser has no flock; the page holds its storage for the tab that came first.
  if (const char* root = PersistentRoot(); root && !PersistentFilesHeld()) {
    const fs::path inside = dir.lexically_normal().lexically_relative(root);
    if (!inside.empty() && *inside.begin() != "..") return false;
  }
  // The directory, not a file in it: nothing is left behind, and a directory this user may only
  // read can still be held. The lock goes with the process, so a killed copy never leaves it stale.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // what the directory allows is found out by the open that follows
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = fd;
    return true;
  }
  const int error = errno;
  ::close(fd);
  // A file system without locks (some network mounts) cannot tell us; play on as before.
  return error != EWOULDBLOCK;
}

Prefs::OpenResult Prefs::OpenCopy(const fs::path& file, bool see_wal, std::string& reason) {
  // Read-only by URI: "immutable" reads the main file alone and never creates a -wal or -shm in a
  // directory that is not ours; "mode=ro" also reads the log, through the side files already there.
  const std::string uri = "file:" + UriPath(file) + (see_wal ? "?mode=ro" : "?immutable=1");
  sqlite3* source = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  OpenResult result = OpenResult::kBroken;
  if (rc != SQLITE_OK) {
    reason = "cannot open: " + SqliteError(source, rc);
  } else {
    sqlite3_extended_result_codes(source, 1);
    sqlite3_busy_timeout(source, kBusyTimeoutMs);
    if (ContentsAreSound(source, reason, rc)) {
      result = TryOpen(":memory:", false, reason, source);
      rc = SQLITE_OK;
    }
  }
  sqlite3_close(source);
  // A WAL that cannot be read without side files we may not make is the moment, not the file.
  if (result != OpenResult::kOk && (IsTransient(rc) || (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY)) {
    result = OpenResult::kUnavailable;
  }
  return result;
}

void Prefs::OpenInMemory() {
  std::string reason;
  if (TryOpen(":memory:", false, reason) != OpenResult::kOk) {
    // Every call below degrades to defaults on a null connection, so the game still runs.
    log_.Error("prefs: cannot open even an in-memory database (" + reason + "); preferences are not kept");
  }
}

Prefs::OpenResult Prefs::TryOpen(const std::string& filename, bool on_disk, std::string& reason, sqlite3* seed) {
  int last_rc = SQLITE_OK;
  auto fail = [&](std::string text) {
    reason = std::move(text);
    Close();
    return IsTransient(last_rc) ? OpenResult::kUnavailable : OpenResult::kBroken;
  };

  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(filename.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    last_rc = rc;
    // A file this user may not even read (another user's) may be perfectly healthy.
    if (on_disk && access(filename.c_str(), R_OK) != 0 && errno == EACCES) {
      fail("this user may not read it");
      return OpenResult::kUnavailable;
    }
    return fail("cannot open: " + SqliteError(db_, rc));
  }
  sqlite3_extended_result_codes(db_, 1);
  // A second copy of the game (or a tool) may hold the write lock for a moment.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  std::string result;
  std::string error;
  if (on_disk) {
    // Until the file has passed, closing must not checkpoint: SQLite would fold a suspect WAL into
    // the file and delete it, and the copy we keep aside must be exactly what we found.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // SQLite falls back to read-only when the file is write-protected; we could never save then.
    // Asked before the first read, so nothing has been made next to the file yet.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      reason = "cannot be written (this user may only read it)";
      Close();
      return OpenResult::kReadOnly;
    }
    if (!ContentsAreSound(db_, error, last_rc)) return fail(error);
    if ((last_rc = Query(db_, "PRAGMA journal_mode=WAL", result, error)) != SQLITE_OK) {
      return fail("cannot switch to WAL: " + error);
    }
    if (result != "wal") {
      // The file is fine; the file system cannot share memory for the WAL (some network mounts).
      last_rc = SQLITE_IOERR_SHMOPEN;
      return fail("cannot switch to WAL (journal mode stays '" + result + "')");
    }
    if ((last_rc = Query(db_, "PRAGMA synchronous=NORMAL", result, error)) != SQLITE_OK) {
      return fail("cannot set synchronous: " + error);
    }
  }
  if (seed) {
    sqlite3_backup* copy = sqlite3_backup_init(db_, "main", seed, "main");
    if (!copy) {
      last_rc = sqlite3_extended_errcode(db_);
      return fail("cannot copy the file: " + SqliteError(db_, last_rc));
    }
    last_rc = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (last_rc != SQLITE_DONE) return fail("cannot copy the file: " + SqliteError(seed, last_rc));
  }
  if ((last_rc = Query(db_, kSchema, result, error)) != SQLITE_OK) return fail("cannot create the prefs table: " + error);

  struct Statement {
    sqlite3_stmt** slot;
    const char* sql;
  };
  const Statement statements[] = {
      {&set_, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"},
      {&get_, "SELECT type, value FROM prefs WHERE key = ?1"},
      {&delete_, "DELETE FROM prefs WHERE key = ?1"},
      {&delete_all_, "DELETE FROM prefs"},
      {&all_, "SELECT key, type, value FROM prefs ORDER BY key"},
      // IMMEDIATE takes the write lock at the start, so a batch never fails half-way for want of it.
      {&begin_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
  };
  for (const Statement& s : statements) {
    rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.slot, nullptr);
    last_rc = rc;
    if (rc != SQLITE_OK) return fail("unexpected layout: " + SqliteError(db_, rc));
  }
  // From here on a clean close folds the WAL back into the file, so a normal exit is a save too.
  if (on_disk) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return OpenResult::kOk;
}

void Prefs::Close() {
  for (sqlite3_stmt** stmt : {&set_, &get_, &delete_, &delete_all_, &all_, &begin_, &commit_, &rollback_}) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
  }
  const bool on_disk = db_ && !path_.empty();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  // The close folded the log back into the file; that is a save too.
  if (on_disk) FlushPersistentFiles();
}

fs::path Prefs::MoveAside(const fs::path& file, std::string& reason) {
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  fs::path aside = file;
  aside += ".corrupt-" + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
    aside = file;
    aside += ".corrupt-" + stamp + "-" + std::to_string(n);
  }
  fs::rename(file, aside, ec);
  if (ec) {
    reason = ec.message();
    return {};
  }
  // The side files go along under SQLite's own naming, so the aside copy opens with its last commits.
  // One left behind is harmless: SQLite discards a WAL that sits next to an empty database.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path from = file;
    from += suffix;
    fs::path to = aside;
    to += suffix;
    if (fs::exists(fs::symlink_status(from, ec))) fs::rename(from, to, ec);
  }
  return aside;
}

void Prefs::Report(const char* what, std::string_view key, int rc) const {
  if (failing_) return;
  failing_ = true;
  std::string line = std::string("prefs: could not ") + what;
  if (!key.empty()) line += " '" + std::string(key) + "'";
  line += " in " + (path_.empty() ? std::string("memory") : Quoted(path_)) + ": " + SqliteError(db_, rc) +
          "; further failures are not logged until a call succeeds";
  log_.Error(line);
}

void Prefs::ReportOk() const {
  if (!failing_) return;
  failing_ = false;
  log_.Info("prefs: the database works again");
}

bool Prefs::Step(sqlite3_stmt* stmt, const char* what, std::string_view key) {
  if (batch_depth_ > 0 && batch_failed_) {
    // The batch is lost already; a write landing on its own now would be exactly a torn save.
    sqlite3_clear_bindings(stmt);
    return false;
  }
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE && batch_depth_ > 0) batch_failed_ = true;
  if (rc != SQLITE_DONE) Report(what, key, rc);
  sqlite3_reset(stmt);
  // The key was bound without a copy; drop the pointer before the caller's buffer goes away.
  sqlite3_clear_bindings(stmt);
  if (rc != SQLITE_DONE) return false;
  ReportOk();
  return true;
}

// The key, the type code, then `bind_value` binds the value as column 3.
template <typename BindValue>
bool Prefs::Store(std::string_view key, PrefType type, BindValue bind_value) {
  if (!set_) return false;
  int rc = BindText(set_, 1, key);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int(set_, 2, TypeCode(type));
  if (rc == SQLITE_OK) rc = bind_value(set_);
  if (rc != SQLITE_OK) {
    Report("store", key, rc);
    sqlite3_clear_bindings(set_);
    return false;
  }
  return Step(set_, "store", key);
}

bool Prefs::SetInt(std::string_view key, std::int32_t value) {
  return Noted(Store(key, PrefType::Int, [value](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, value); }), key,
               Value(value));
}

bool Prefs::SetFloat(std::string_view key, float value) {
  return Noted(Store(key, PrefType::Float,
                     [value](sqlite3_stmt* s) { return sqlite3_bind_double(s, 3, static_cast<double>(value)); }),
               key, Value(value));
}

bool Prefs::SetString(std::string_view key, std::string_view value) {
  const bool ok = Store(key, PrefType::String, [value](sqlite3_stmt* s) { return BindText(s, 3, value); });
  // The copy for the observer is made only when someone watches.
  if (ok && write_observer_) write_observer_(key, Value(std::string(value)));
  return ok;
}

bool Prefs::Control(sqlite3_stmt* stmt, const char* what) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) {
    Report(what, {}, rc);
    return false;
  }
  ReportOk();
  return true;
}

Prefs::Batch::Batch(Prefs& prefs) : prefs_(prefs) {
  if (prefs_.batch_depth_++ > 0) return;
  prefs_.batch_failed_ = !prefs_.begin_ || !prefs_.Control(prefs_.begin_, "begin a save of several keys");
}

Prefs::Batch::~Batch() {
  if (open_) prefs_.EndBatch(false);
}

bool Prefs::Batch::Commit() {
  if (!open_) return false;
  open_ = false;
  return prefs_.EndBatch(true);
}

bool Prefs::EndBatch(bool commit) {
  if (!commit) batch_failed_ = true;
  bool ok = !batch_failed_;
  if (--batch_depth_ > 0) return ok;
  batch_failed_ = false;
  // Some failures (a full disk, I/O errors) end the transaction inside SQLite already; those were
  // reported by the write that failed.
  const bool open = db_ && !sqlite3_get_autocommit(db_);
  ok = ok && open && Control(commit_, "save several keys together");
  if (!ok && db_ && !sqlite3_get_autocommit(db_)) {
    // Not Control(): undoing the batch is no sign that the failure that lost it has passed.
    sqlite3_step(rollback_);
    sqlite3_reset(rollback_);
  }
  return ok;
}

bool Prefs::Find(std::string_view key) const {
  if (!get_) return false;
  int rc = BindText(get_, 1, key);
  if (rc == SQLITE_OK) rc = sqlite3_step(get_);
  if (rc == SQLITE_ROW) {
    ReportOk();
    return true;
  }
  if (rc != SQLITE_DONE) Report("read", key, rc);
  EndFind();
  return false;
}

void Prefs::EndFind() const {
  sqlite3_reset(get_);
  sqlite3_clear_bindings(get_);
}

std::int32_t Prefs::GetInt(std::string_view key, std::int32_t default_value) const {
  if (!Find(key)) return default_value;
  std::int32_t result = default_value;
  if (auto value = ReadValue(get_, 0); value && std::holds_alternative<std::int32_t>(*value)) {
    result = std::get<std::int32_t>(*value);
  }
  EndFind();
  return result;
}

std::optional<std::int64_t> Prefs::GetStoredInt(std::string_view key) const {
  if (!Find(key)) return std::nullopt;
  std::optional<std::int64_t> result;
  if (sqlite3_column_int(get_, 0) == TypeCode(PrefType::Int) && sqlite3_column_type(get_, 1) == SQLITE_INTEGER) {
    result = sqlite3_column_int64(get_, 1);
  }
  EndFind();
  return result;
}

float Prefs::GetFloat(std::string_view key, float default_value) const {
  if (!Find(key)) return default_value;
  float result = default_value;
  if (auto value = ReadValue(get_, 0); value && std::holds_alternative<float>(*value)) {
    result = std::get<float>(*value);
  }
  EndFind();
  return result;
}

std::string Prefs::GetString(std::string_view key, std::string_view default_value) const {
  if (!Find(key)) return std::string(default_value);
  std::string result(default_value);
  if (auto value = ReadValue(get_, 0); value && std::holds_alternative<std::string>(*value)) {
    result = std::move(std::get<std::string>(*value));
  }
  EndFind();
  return result;
}

bool Prefs::HasKey(std::string_view key) const {
  if (!Find(key)) return false;
  EndFind();
  return true;
}

bool Prefs::DeleteKey(std::string_view key) {
  if (!delete_) return false;
  if (const int rc = BindText(delete_, 1, key); rc != SQLITE_OK) {
    Report("delete", key, rc);
    sqlite3_clear_bindings(delete_);
    return false;
  }
  const bool ok = Step(delete_, "delete", key);
  if (ok && write_observer_) write_observer_(key, std::nullopt);
  return ok;
}

bool Prefs::DeleteAll() {
  if (!delete_all_) return false;
  const bool ok = Step(delete_all_, "delete all keys", {});
  if (ok && write_observer_) write_observer_({}, std::nullopt);
  return ok;
}

bool Prefs::Noted(bool ok, std::string_view key, const Value& value) const {
  if (ok && write_observer_) write_observer_(key, value);
  return ok;
}

bool Prefs::Save() {
  if (!db_) return false;
  // In memory there is nothing to make durable; the fallback was already reported when it happened.
  if (path_.empty()) return true;
  int wal_frames = 0;
  int copied_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_FULL, &wal_frames, &copied_frames);
  // BUSY means another connection's reader kept part of the WAL from being copied back.
  if (rc != SQLITE_OK || copied_frames < wal_frames) {
    Report("save", {}, rc == SQLITE_OK ? SQLITE_BUSY : rc);
    return false;
  }
  ReportOk();
  FlushPersistentFiles();
  return true;
}

std::vector<Prefs::Entry> Prefs::All() const {
  std::vector<Entry> entries;
  if (!all_) return entries;
  int rc;
  while ((rc = sqlite3_step(all_)) == SQLITE_ROW) {
    if (auto value = ReadValue(all_, 1)) entries.push_back(Entry{ColumnBytes(all_, 0), std::move(*value)});
  }
  if (rc != SQLITE_DONE) {
    Report("list", {}, rc);
  } else {
    ReportOk();
  }
  sqlite3_reset(all_);
  return entries;
}

}  // namespace ar
