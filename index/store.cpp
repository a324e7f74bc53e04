#include "index/store.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zonte::index {

namespace fs = std::filesystem;

const std::string_view meetings_schema =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE meetings (id TEXT PRIMARY KEY, title TEXT NOT NULL, date_ms INTEGER NOT NULL, "
    "date_source TEXT NOT NULL, length_s INTEGER, ended INTEGER NOT NULL, kind TEXT NOT NULL, account "
    "INTEGER NOT NULL, photos INTEGER NOT NULL, screenshots INTEGER NOT NULL, meta_ok INTEGER NOT NULL, "
    "topic TEXT, refs TEXT, dual INTEGER NOT NULL, fingerprint TEXT NOT NULL, indexed_at INTEGER NOT "
    "NULL);\n"
    "CREATE TABLE people (meeting_id TEXT NOT NULL REFERENCES meetings(id), name TEXT NOT NULL, key TEXT "
    "NOT NULL, role TEXT NOT NULL, pos INTEGER NOT NULL, PRIMARY KEY (meeting_id, key));\n"
    "CREATE TABLE files (meeting_id TEXT NOT NULL REFERENCES meetings(id), name TEXT NOT NULL, size "
    "INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (meeting_id, name));\n"
    "CREATE TABLE skipped (id TEXT PRIMARY KEY, fingerprint TEXT NOT NULL);\n"
    "CREATE TABLE passages (id INTEGER PRIMARY KEY, meeting_id TEXT NOT NULL REFERENCES meetings(id), "
    "file TEXT NOT NULL, source TEXT NOT NULL, lang TEXT, line_start INTEGER NOT NULL, line_end INTEGER "
    "NOT NULL, at TEXT, speaker TEXT, photo TEXT, visual_kind TEXT, title TEXT, body TEXT, text_sha TEXT "
    "NOT NULL);\n"
    "CREATE INDEX passages_meeting ON passages(meeting_id);\n"
    "CREATE VIRTUAL TABLE passages_word USING fts5(title, body, content='passages', content_rowid='id', "
    "tokenize=\"unicode61 remove_diacritics 0\", prefix='2 3');\n"
    "CREATE VIRTUAL TABLE passages_fuzzy USING fts5(title, body, content='passages', content_rowid='id', "
    "tokenize=\"trigram remove_diacritics 1\");\n";

const std::string_view vectors_schema =
    "CREATE TABLE vector_spaces (space TEXT PRIMARY KEY, family TEXT NOT NULL, model TEXT NOT NULL, dim "
    "INTEGER NOT NULL, format TEXT NOT NULL, norm TEXT NOT NULL, metric TEXT NOT NULL, created_at INTEGER "
    "NOT NULL);\n"
    "CREATE TABLE passage_vectors (text_sha TEXT NOT NULL, space TEXT NOT NULL, vec BLOB NOT NULL, "
    "created_at INTEGER NOT NULL, PRIMARY KEY (text_sha, space));\n";

namespace {

constexpr int busy_timeout_ms = 5000;
const std::string version_pragmas = "PRAGMA application_id = " + std::to_string(application_id) +
                                    "; PRAGMA user_version = " + std::to_string(index_version) + ";";

StoreError store_error(std::string what) { return StoreError{std::move(what)}; }
StoreError store_error(const SqlError& error) { return StoreError{"sqlite: " + error.message}; }
StoreError errno_error(std::string_view what, int err) {
  return StoreError{std::string(what) + ": " + std::strerror(err)};
}

std::expected<void, StoreError> unlink_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_error(path.native(), errno));
  return {};
}

// Busy time-out, then write-ahead logging and the rest of the connection settings.
std::expected<void, SqlError> configure_connection(sqlite3* db) {
  int rc = sqlite3_busy_timeout(db, busy_timeout_ms);
  if (rc != SQLITE_OK) return std::unexpected(sql_error(db, rc));
  if (auto configured =
          exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA optimize=0x10002;");
      !configured) {
    return configured;
  }
  // A scan rewrites the same full-text and table pages meeting after meeting: kept in memory
  // (32 MiB) they are not read back from the file for every meeting. A log that a long read or
  // a scan let grow is cut back to 4 MiB when it starts again, instead of keeping its peak size
  // on disk for as long as the index stays open.
  return exec(db, "PRAGMA cache_size=-32768; PRAGMA journal_size_limit=4194304");
}

// What lstat says of a path: absent, a regular file of some size, or something else (a link,
// a FIFO, a folder, a device), which the index never opens: a FIFO would hang the open and a
// link would send the writes somewhere else.
struct FileKind {
  enum { absent, regular, other } kind;
  off_t size = 0;
};

std::expected<FileKind, int> look_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileKind{FileKind::absent};
    return std::unexpected(errno);
  }
  if (!S_ISREG(st.st_mode)) return FileKind{FileKind::other};
  return FileKind{FileKind::regular, st.st_size};
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

std::expected<FolderLock, StoreError> lock_folder(const fs::path& folder, int wait_ms) {
  fs::path lock_path = folder / lock_file_name;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return std::unexpected(errno_error("lock file", errno));
  FolderLock lock(fd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error("lock file", errno));
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(store_error("index in use by another process"));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

enum class Finding { none, wrong_application, wrong_version, damaged, not_a_database };

// SQLite errors during the checks: those about the file's content are findings; any other error
// (busy past the time-out, say) fails the check instead of replacing the file.
std::expected<Finding, SqlError> classify(const SqlError& error) {
  if (error.primary() == SQLITE_NOTADB) return Finding::not_a_database;
  if (error.primary() == SQLITE_CORRUPT) return Finding::damaged;
  return std::unexpected(error);
}

// A connection for the checks, of its own and knowing no virtual-table module: "PRAGMA
// quick_check" then verifies the b-trees of every stored table, the full-text tables' own storage
// tables included, and the free-page list, but does not also run FTS5's integrity check of both
// full-text tables, which SQLite adds when the module is present: that check decodes the whole
// inverted index (seconds at a thousand meetings, growing with the index). Damage inside the
// full-text records that the b-trees do not show is met by the first search or scan that reads
// it, which reports the file damaged and replaces it.
std::expected<DbHandle, SqlError> open_check_connection(const fs::path& index_path, int flags) {
  auto opened = open_database(index_path.native(), flags);
  if (!opened) return std::unexpected(opened.error());
  sqlite3* db = opened->get();
  if (int rc = sqlite3_busy_timeout(db, busy_timeout_ms); rc != SQLITE_OK) return std::unexpected(sql_error(db, rc));
  if (int rc = sqlite3_drop_modules(db, nullptr); rc != SQLITE_OK) return std::unexpected(sql_error(db, rc));
  return std::move(*opened);
}

std::expected<Finding, SqlError> run_quick_check(sqlite3* db) {
  auto stmt = Statement::prepare(db, "PRAGMA quick_check");
  if (!stmt) return classify(stmt.error());
  int rows = 0;
  bool all_ok = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return classify(row.error());
    if (!*row) break;
    ++rows;
    if (stmt->column_text(0).value_or("") != "ok") all_ok = false;
  }
  if (rows != 1 || !all_ok) return Finding::damaged;
  return Finding::none;
}

// The checks of an existing file, in order; an error that is not about the file's content fails.
// The quick check reads the whole file (seconds at ten thousand meetings): with `quick_check`
// false it is left to check_index_file, which the program runs once it answers requests.
std::expected<Finding, SqlError> check_existing(const fs::path& index_path, bool quick_check) {
  auto opened = open_check_connection(index_path, SQLITE_OPEN_READWRITE);
  if (!opened) return std::unexpected(opened.error());
  sqlite3* db = opened->get();

  auto single_int = [&](std::string_view sql) -> std::expected<int, SqlError> {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(SqlError{SQLITE_ERROR, "no row"});
    return sqlite3_column_int(stmt->get(), 0);
  };

  auto app = single_int("PRAGMA application_id");
  if (!app) return classify(app.error());
  if (*app != static_cast<int>(application_id)) return Finding::wrong_application;

  auto version = single_int("PRAGMA user_version");
  if (!version) return classify(version.error());
  if (*version != index_version) return Finding::wrong_version;

  if (!quick_check) return Finding::none;
  return run_quick_check(db);
}

OpenOutcome outcome_of(Finding finding) {
  switch (finding) {
    case Finding::wrong_application: return OpenOutcome::wrong_application;
    case Finding::wrong_version: return OpenOutcome::wrong_version;
    case Finding::damaged: return OpenOutcome::damaged;
    case Finding::not_a_database: return OpenOutcome::not_a_database;
    case Finding::none: break;
  }
  return OpenOutcome::kept;
}

// Creates "vectors.sqlite" once; an existing one (whatever it is) is left alone.
std::expected<void, StoreError> create_vectors(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return std::unexpected(errno_error("vectors.sqlite", errno));
  }
  ::close(fd);
  const std::string batch = "BEGIN; " + std::string(vectors_schema) + " PRAGMA application_id = " +
                            std::to_string(application_id) + "; PRAGMA user_version = " +
                            std::to_string(index_version) + "; COMMIT;";
  std::expected<void, SqlError> made;
  {
    auto db = open_database(path.native(), SQLITE_OPEN_READWRITE);
    made = db ? exec(db->get(), batch.c_str()) : std::unexpected(db.error());
  }
  if (!made) {
    ::unlink(path.c_str());
    return std::unexpected(store_error(made.error()));
  }
  return {};
}

}  // namespace

std::string_view outcome_word(OpenOutcome outcome) {
  switch (outcome) {
    case OpenOutcome::created: return "created";
    case OpenOutcome::kept: return "kept";
    case OpenOutcome::wrong_application: return "wrong_application";
    case OpenOutcome::wrong_version: return "wrong_version";
    case OpenOutcome::damaged: return "damaged";
    case OpenOutcome::not_a_database: return "not_a_database";
  }
  return "created";
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

ReadConnection::ReadConnection(DbHandle db, std::shared_ptr<std::atomic<int>> count)
    : db_(std::move(db)), count_(std::move(count)) {
  if (count_) count_->fetch_add(1);
}

ReadConnection& ReadConnection::operator=(ReadConnection&& other) noexcept {
  if (this != &other) {
    db_.reset();
    if (count_) count_->fetch_sub(1);
    db_ = std::move(other.db_);
    count_ = std::move(other.count_);
  }
  return *this;
}

ReadConnection::~ReadConnection() {
  db_.reset();  // closed before the count says it is gone
  if (count_) count_->fetch_sub(1);
}

std::expected<DbHandle, StoreError> create_index(const fs::path& index_path) {
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    if (auto removed = unlink_if_present(with_suffix(index_path, suffix)); !removed)
      return std::unexpected(removed.error());
  }
  int fd = ::open(index_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return std::unexpected(errno_error("meetings.sqlite", errno));
  ::close(fd);

  auto db = open_database(index_path.native(), SQLITE_OPEN_READWRITE);
  if (!db) return std::unexpected(store_error(db.error()));
  sqlite3* raw = db->get();
  // Every commit of a scan appends the pages it changed to the log, one write per page header
  // and one per page, and a checkpoint copies each page again: with pages of 16 KiB instead of
  // 4 KiB a first scan makes about a third as many of those writes and took a fifth less time.
  // The size can only be chosen before the first table exists; an index made earlier keeps its
  // own.
  if (auto sized = exec(raw, "PRAGMA page_size=16384"); !sized) return std::unexpected(store_error(sized.error()));
  if (auto configured = configure_connection(raw); !configured) return std::unexpected(store_error(configured.error()));

  auto fail = [&](const SqlError& error) -> std::expected<DbHandle, StoreError> {
    exec(raw, "ROLLBACK");
    return std::unexpected(store_error(error));
  };
  if (auto begun = exec(raw, "BEGIN DEFERRED"); !begun) return std::unexpected(store_error(begun.error()));
  if (auto made = exec(raw, std::string(meetings_schema).c_str()); !made) return fail(made.error());
  if (auto set = exec(raw, version_pragmas.c_str()); !set) return fail(set.error());
  {
    auto insert = Statement::prepare(raw, "INSERT INTO meta(key, value) VALUES ('built_at', ?1)");
    if (!insert) return fail(insert.error());
    insert->bind(1, std::to_string(now_ms()));
    if (auto ran = insert->run(); !ran) return fail(ran.error());
  }
  if (auto ran = exec(raw, "INSERT INTO meta(key, value) SELECT 'sqlite_version', sqlite_version()"); !ran)
    return fail(ran.error());
  if (auto committed = exec(raw, "COMMIT"); !committed) return fail(committed.error());
  return std::move(*db);
}

std::expected<IndexStore, StoreError> open_index(const fs::path& index_path, int lock_wait_ms,
                                                 QuickCheck quick_check) {
  if (index_path.filename() != index_file_name) return std::unexpected(store_error("not meetings.sqlite"));
  fs::path folder = index_path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(store_error(ec.message()));
  }
  auto lock = lock_folder(folder.empty() ? fs::path(".") : folder, lock_wait_ms);
  if (!lock) return std::unexpected(lock.error());

  // The index and its companions must be plain files: anything else is not ours to open.
  for (std::string_view suffix : {"-wal", "-shm"}) {
    auto kind = look_at(with_suffix(index_path, suffix));
    if (!kind) return std::unexpected(errno_error("meetings.sqlite" + std::string(suffix), kind.error()));
    if (kind->kind == FileKind::other) return std::unexpected(store_error("not a regular file"));
  }

  IndexStore store;
  store.index_path = index_path;
  store.lock = std::move(*lock);

  auto kind = look_at(index_path);
  if (kind && kind->kind == FileKind::other) return std::unexpected(store_error("not a regular file"));
  if (!kind || kind->kind == FileKind::absent || kind->size == 0) {
    auto created = create_index(index_path);
    if (!created) return std::unexpected(created.error());
    store.write = std::move(*created);
    store.outcome = OpenOutcome::created;
  } else {
    const bool check_now = quick_check == QuickCheck::at_open;
    auto finding = check_existing(index_path, check_now);
    if (!finding) return std::unexpected(store_error(finding.error()));
    if (*finding == Finding::none) {
      auto db = open_database(index_path.native(), SQLITE_OPEN_READWRITE);
      if (!db) return std::unexpected(store_error(db.error()));
      if (auto configured = configure_connection(db->get()); !configured) {
        // Without the quick check, damage can first show here (the connection's settings read
        // the tables): it is the finding the check would have made.
        auto met = classify(configured.error());
        if (check_now || !met) return std::unexpected(store_error(configured.error()));
        finding = *met;
      } else {
        store.write = std::move(*db);
      }
    }
    if (*finding != Finding::none) {
      auto created = create_index(index_path);
      if (!created) return std::unexpected(created.error());
      store.write = std::move(*created);
    }
    store.outcome = outcome_of(*finding);
    store.check_pending = !check_now && *finding == Finding::none;
  }

  if (auto vectors = create_vectors(index_path.parent_path() / vectors_file_name); !vectors)
    return std::unexpected(vectors.error());
  if (auto attached = attach_passage_writes(store.db(), store.passage_writes); !attached)
    return std::unexpected(store_error(attached.error()));
  return store;
}

// Only what a checkpoint uses of the write connection's settings: its syncs. PRAGMA optimize
// would run ANALYZE here, at the start of a scan, when the tables are still nearly empty; the
// writer's planner then takes those figures and walks all of "passages" for every meeting
// instead of its index (a first scan of 3,000 meetings went from 16 s to minutes).
std::expected<DbHandle, SqlError> open_checkpoint_connection(const IndexStore& store) {
  auto db = open_database(store.index_path.native(), SQLITE_OPEN_READWRITE);
  if (!db) return std::unexpected(db.error());
  if (int rc = sqlite3_busy_timeout(db->get(), busy_timeout_ms); rc != SQLITE_OK)
    return std::unexpected(sql_error(db->get(), rc));
  if (auto set = exec(db->get(), "PRAGMA synchronous=NORMAL"); !set) return std::unexpected(set.error());
  return std::move(*db);
}

std::expected<ReadConnection, SqlError> open_read_connection(const IndexStore& store) {
  auto db = open_database(store.index_path.native(), SQLITE_OPEN_READONLY);
  if (!db) return std::unexpected(db.error());
  if (int rc = sqlite3_busy_timeout(db->get(), busy_timeout_ms); rc != SQLITE_OK)
    return std::unexpected(sql_error(db->get(), rc));
  if (auto attached = attach_passage_writes(db->get(), store.passage_writes); !attached)
    return std::unexpected(attached.error());
  return ReadConnection(std::move(*db), store.read_count);
}

std::expected<void, StoreError> recreate_index(IndexStore& store) {
  if (store.read_count->load() != 0) return std::unexpected(store_error("a read connection is open"));
  auto placeholder = open_database(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
  if (!placeholder) return std::unexpected(store_error(placeholder.error()));
  store.write = std::move(*placeholder);  // closes the old connection to the file
  auto created = create_index(store.index_path);
  if (!created) return std::unexpected(created.error());
  store.write = std::move(*created);
  if (auto attached = attach_passage_writes(store.db(), store.passage_writes); !attached)
    return std::unexpected(store_error(attached.error()));
  return {};
}

std::expected<bool, SqlError> check_index_file(const fs::path& index_path, const std::function<void()>& pause) {
  auto opened = open_check_connection(index_path, SQLITE_OPEN_READONLY);
  if (!opened) return std::unexpected(opened.error());
  if (pause) {
    sqlite3_progress_handler(
        opened->get(), 4096,
        [](void* fn) {
          (*static_cast<const std::function<void()>*>(fn))();
          return 0;
        },
        const_cast<std::function<void()>*>(&pause));
  }
  auto finding = run_quick_check(opened->get());
  if (!finding) return std::unexpected(finding.error());
  return *finding != Finding::none;
}

std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace zonte::index
