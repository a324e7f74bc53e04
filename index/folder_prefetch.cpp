/*
 * Runs read_meeting_folder for each job on a worker thread and hands over the results in job
 * order. The worker pauses while `ahead_` results are waiting, and next() waits while there are
 * none; mutex_ guards ready_ and stop_, and changed_ wakes both sides. Call next() at most once
 * per job, as a further call would wait forever.
 */
#include "index/folder_prefetch.h"

#include "index/folder.h"
#include "index/meeting_folders.h"

namespace zonte::index {

FolderPrefetch::FolderPrefetch(std::vector<FolderJob> jobs, std::uint64_t text_limit, std::size_t ahead)
    : jobs_(std::move(jobs)), text_limit_(text_limit), ahead_(ahead == 0 ? 1 : ahead) {
  thread_ = std::thread([this] { run(); });
}

FolderPrefetch::~FolderPrefetch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FolderPrefetch::run() {
  for (FolderJob& job : jobs_) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || ready_.size() < ahead_; });
      if (stop_) return;
    }
    PrefetchedFolder done{read_meeting_folder(job.path, job.id, job.previous, text_limit_)};
    if (!std::holds_alternative<FolderReadError>(done.read)) {
      // Compared with the fingerprint from before the read, to notice a change in between.
      const auto again = meeting_fingerprint(job.path);
      done.changed_during_read = !again || *again != job.fingerprint;
    }
    job.previous.reset();
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(done));
    }
    changed_.notify_all();
  }
}

PrefetchedFolder FolderPrefetch::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty(); });
  PrefetchedFolder done = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return done;
}

}  // namespace zonte::index
