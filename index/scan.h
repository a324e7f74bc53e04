#pragma once
// A scan brings "meetings.sqlite" in step with the meetings folder: it reads new and changed
// folders, deletes meetings whose folders are gone and remembers folders that are no meetings.
// A rebuild empties the meeting tables first.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <variant>

#include "index/meeting_folders.h"
#include "index/sqlite.h"
#include "index/store.h"

namespace zonte::index {

// What the writer passes as the text limit of every file a scan reads.
inline constexpr std::uint64_t kScanTextLimit = 16'777'216;

struct ScanCounts {
  std::uint64_t seen = 0;
  std::uint64_t added = 0;
  std::uint64_t changed = 0;
  std::uint64_t removed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t failed = 0;
  std::uint64_t changed_during_read = 0;
  std::uint64_t ms = 0;
};

struct EventsUnreadable {
  UnreadableReason reason;
};
using ScanError = std::variant<EventsUnreadable, SqlError>;

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report_progress(std::uint64_t done, std::uint64_t total) = 0;
};

std::expected<ScanCounts, ScanError> scan_events(IndexStore& store, const std::filesystem::path& events,
                                                 std::uint64_t text_limit, ProgressSink& sink);

std::expected<ScanCounts, ScanError> rebuild_index(IndexStore& store, const std::filesystem::path& events,
                                                   std::uint64_t text_limit, ProgressSink& sink);

}  // namespace zonte::index
