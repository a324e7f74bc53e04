#include "index/wal_checkpointer.h"

namespace zonte::index {

std::expected<std::unique_ptr<WalCheckpointer>, SqlError> WalCheckpointer::start(sqlite3* writer, DbHandle own,
                                                                                 int pages) {
  // A connection learns that the file is in write-ahead-log mode at its first read; before
  // that its checkpoints do nothing.
  if (auto read = exec(own.get(), "PRAGMA schema_version"); !read) return std::unexpected(read.error());
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(writer, std::move(own), pages));
}

WalCheckpointer::WalCheckpointer(sqlite3* writer, DbHandle own, int pages)
    : writer_(writer), own_(std::move(own)), pages_(pages) {
  // Replaces the writer's automatic checkpoints (SQLite keeps one hook per connection).
  sqlite3_wal_hook(writer_, &WalCheckpointer::on_commit, this);
  thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  sqlite3_wal_autocheckpoint(writer_, default_pages);
}

std::uint64_t WalCheckpointer::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

std::uint64_t WalCheckpointer::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

// Runs on the writer's thread after each commit (its locks already released), with the log's
// length in pages.
int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int frames) {
  auto* checkpointer = static_cast<WalCheckpointer*>(self);
  if (frames < checkpointer->pages_) return SQLITE_OK;
  const bool too_long = frames >= 4 * checkpointer->pages_;
  std::unique_lock lock(checkpointer->mutex_);
  // A round begun before this commit may not copy it: wait for one begun after.
  const std::uint64_t round = checkpointer->started_ + 1;
  checkpointer->asked_ = round;
  checkpointer->wake_.notify_all();
  if (too_long) {
    ++checkpointer->waits_;
    checkpointer->wake_.wait(lock, [&] { return checkpointer->finished_ >= round || checkpointer->stopping_; });
  }
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  for (;;) {
    std::uint64_t round = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return asked_ > started_ || stopping_; });
      if (stopping_) return;
      round = started_ = asked_;
    }
    // A passive checkpoint copies what no reader still needs and gives up on any lock it
    // cannot take at once; what it leaves is taken by the next one. Its failures are not the
    // scan's: the log then only grows until the writer's own checkpoints resume.
    int log_pages = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(own_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages, &copied);
    {
      std::lock_guard lock(mutex_);
      finished_ = round;
      if (rc == SQLITE_OK && log_pages >= 0 && copied == log_pages) ++completed_;
    }
    wake_.notify_all();
  }
}

}  // namespace zonte::index
