#pragma once
// Moves the write-ahead log's checkpoints off the connection that writes.
//
// A checkpoint copies the log into the database file and waits for the disk twice (fdatasync of
// the log, then of the file). Run by the writing connection itself after a commit, as SQLite does
// by default, those waits stall every scan: at a few thousand meetings they were over a quarter
// of a first scan's time. While a `WalCheckpointer` lives, the writer's commits only tell a thread
// of its own how long the log has grown; that thread, on a connection of its own, runs passive
// checkpoints (they never block the writer or a reader) while the writer goes on. The log can
// only start again from its beginning once a checkpoint has caught up with it, so when it has
// grown to four times the threshold, a commit waits for one whole checkpoint (as every commit
// past the threshold would without this object). When it is dropped, the writer is back on
// SQLite's own automatic checkpoints.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>

#include "index/sqlite.h"

namespace zonte::index {

class WalCheckpointer {
 public:
  // SQLite's own threshold for its automatic checkpoints, in pages of the log.
  static constexpr int default_pages = 1000;

  // `writer` must stay open for the life of this object; `own` is a read-write connection of
  // its own to the same file. A commit that leaves the log at `pages` pages or more asks for a
  // checkpoint.
  static std::expected<std::unique_ptr<WalCheckpointer>, SqlError> start(sqlite3* writer, DbHandle own,
                                                                         int pages = default_pages);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints that ran to the end of the log as it was when they started.
  std::uint64_t completed() const;
  // Commits that waited for a checkpoint.
  std::uint64_t waits() const;

 private:
  WalCheckpointer(sqlite3* writer, DbHandle own, int pages);
  static int on_commit(void* self, sqlite3* db, const char* name, int frames);
  void run();

  sqlite3* writer_;
  DbHandle own_;
  const int pages_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t asked_ = 0;     // rounds asked for so far
  std::uint64_t started_ = 0;   // the last round begun
  std::uint64_t finished_ = 0;  // the last round done
  bool stopping_ = false;
  std::uint64_t completed_ = 0;
  std::uint64_t waits_ = 0;
  std::thread thread_;
};

}  // namespace zonte::index
