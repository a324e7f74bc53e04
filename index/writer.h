#pragma once
// The writer thread: the only code that changes the index. It takes jobs one at a time from
// the job queue, answers them, keeps `SharedState` up to date (progress, last_scan, run_state,
// damage_seen, opened) and hands the reader a new connection after a recovery.
//
// Implemented in writer.cpp (the scan module).

#include <filesystem>
#include <memory>

#include "index/state.h"
#include "index/store.h"

namespace zonte::index {

// Contract with the main thread: it has already set run_state to "scanning" or "rebuilding",
// events_read to true and progress to none before pushing a scan or rebuild. Every job must end
// with progress none and run_state back to "idle" unless it became "unavailable".
// Returns when the job queue is closed.
void writer_loop(IndexStore store, std::filesystem::path events, std::shared_ptr<SharedState> shared,
                 JobReceiver jobs, ReadSender reads);

}  // namespace zonte::index
