#pragma once
// The index files: "meetings.sqlite" (write-ahead log) and "vectors.sqlite" beside it, the
// schema, the checks at start-up, the read connection and the recreation of a damaged index.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "index/passage_writes.h"
#include "index/sqlite.h"

namespace zonte::index {

inline constexpr std::int64_t application_id = 0x5A4F4E54;
inline constexpr int index_version = 1;
inline constexpr std::string_view index_file_name = "meetings.sqlite";
inline constexpr std::string_view vectors_file_name = "vectors.sqlite";
// Held with an exclusive flock for the life of the process: a second zonte-index on the same
// folder would otherwise replace files this one still has open (Linux unlinks open files).
inline constexpr std::string_view lock_file_name = "meetings.sqlite.lock";

// The schema batches, byte for byte (1,560 and 366 bytes).
extern const std::string_view meetings_schema;
extern const std::string_view vectors_schema;

enum class OpenOutcome { created, kept, wrong_application, wrong_version, damaged, not_a_database };
std::string_view outcome_word(OpenOutcome outcome);

// Why the store did not open; the cause is never reported on the wire or in a log line.
struct StoreError {
  std::string what;
};

// An exclusive lock on the index folder's lock file, released when dropped.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  ~FolderLock();

 private:
  int fd_ = -1;
};

// The open index, owned by the writer thread once the threads run.
struct IndexStore {
  std::filesystem::path index_path;
  DbHandle write;  // the write connection; an in-memory one after a failed recreate_index
  std::shared_ptr<std::atomic<int>> read_count = std::make_shared<std::atomic<int>>(0);
  // Attached to the write connection and to every read connection opened from here.
  std::shared_ptr<PassageWrites> passage_writes = std::make_shared<PassageWrites>();
  OpenOutcome outcome = OpenOutcome::created;
  FolderLock lock;
  bool check_pending = false;  // kept without the quick check: check_index_file is still to run

  sqlite3* db() const { return write.get(); }
};

// A read-only connection to "meetings.sqlite" holding one share of its store's read count.
class ReadConnection {
 public:
  ReadConnection(DbHandle db, std::shared_ptr<std::atomic<int>> count);
  ReadConnection(ReadConnection&&) noexcept = default;
  ReadConnection& operator=(ReadConnection&&) noexcept;
  ~ReadConnection();

  sqlite3* db() const { return db_.get(); }

 private:
  DbHandle db_;
  std::shared_ptr<std::atomic<int>> count_;
};

// When the quick check of a kept file runs: inside open_index, or after the program answers
// requests (the check reads the whole file, seconds on a large index).
enum class QuickCheck { at_open, later };

// Takes the folder lock (waiting up to 5 s), then opens, checks or creates the index. Runs on
// the main thread before any other thread exists. `lock_wait_ms` is shortened only by tests.
std::expected<IndexStore, StoreError> open_index(const std::filesystem::path& index_path,
                                                 int lock_wait_ms = 5000, QuickCheck quick_check = QuickCheck::at_open);

// The quick check of a kept file, on a read-only connection of its own: true when the file is
// damaged (or not a database any more), false when sound, or an error not about the content.
// `pause`, when given, is called every few thousand steps of the check and may wait.
std::expected<bool, SqlError> check_index_file(const std::filesystem::path& index_path,
                                               const std::function<void()>& pause = {});

// A new, empty, configured "meetings.sqlite" at `index_path` (old file, -wal and -shm deleted).
std::expected<DbHandle, StoreError> create_index(const std::filesystem::path& index_path);

std::expected<ReadConnection, SqlError> open_read_connection(const IndexStore& store);

// A second read-write connection to "meetings.sqlite" for checkpoints run beside the writer
// (wal_checkpointer.h): the write connection's busy time-out and syncs, nothing else.
std::expected<DbHandle, SqlError> open_checkpoint_connection(const IndexStore& store);

// Replaces the store's file with a new empty index; refused while a read connection is open.
// On failure the store is left on an in-memory connection and must not run jobs.
std::expected<void, StoreError> recreate_index(IndexStore& store);

// Milliseconds since 1970-01-01 UTC; 0 before 1970.
std::int64_t now_ms();

}  // namespace zonte::index
