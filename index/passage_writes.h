#pragma once
// The writer's transactions that can change passages, counted as they begin and as they end.
// Every scan commits the time it last read the meetings folder, also when nothing else changed:
// SQLite's data version then changes, but the passages, their meetings and the full-text
// indexes did not. With these counts a reader tells the two apart, and keeps what it built from
// the passages (the passage map, and what its searches learnt of them) across such commits.
//
// A reader reads `done` before its read transaction takes its snapshot and `begun` after: when
// the two are equal, the snapshot holds exactly the first `done` of these transactions, so two
// snapshots with the same count hold the same passages. Every connection to the index that
// writes passages, meetings or the full-text indexes must count its transactions.

#include <atomic>
#include <cstdint>
#include <memory>

#include "index/sqlite.h"

namespace zonte::index {

struct PassageWrites {
  std::atomic<std::uint64_t> begun{0};
  std::atomic<std::uint64_t> done{0};
};

// Keeps `writes` with the connection (it holds a share of it until closed).
std::expected<void, SqlError> attach_passage_writes(sqlite3* db, const std::shared_ptr<PassageWrites>& writes);

// The counts attached to the connection, or null.
PassageWrites* passage_writes_of(sqlite3* db);

}  // namespace zonte::index
