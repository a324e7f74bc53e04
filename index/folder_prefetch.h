#pragma once
// Reads the scan's candidate folders on a thread of its own, a few ahead of the writer, so that
// reading and cutting the next meetings overlaps with writing the current one. The writer takes
// the reads in candidate order; nothing is written here, so a read that the writer never takes
// (the scan failed) costs nothing but the read.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "index/meeting_record.h"

namespace zonte::index {

struct FolderJob {
  std::string id;
  std::string path;
  std::string fingerprint;                // taken before the read
  std::optional<MeetingRecord> previous;  // the stored record, when the meeting was indexed
};

struct PrefetchedFolder {
  FolderRead read;
  bool changed_during_read = false;  // the fingerprint moved (or could not be taken) meanwhile
};

class FolderPrefetch {
 public:
  FolderPrefetch(std::vector<FolderJob> jobs, std::uint64_t text_limit, std::size_t ahead = 2);
  FolderPrefetch(const FolderPrefetch&) = delete;
  FolderPrefetch& operator=(const FolderPrefetch&) = delete;
  ~FolderPrefetch();

  // The next folder in job order; waits for its read.
  PrefetchedFolder next();

 private:
  void run();

  std::vector<FolderJob> jobs_;
  std::uint64_t text_limit_;
  std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PrefetchedFolder> ready_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zonte::index
