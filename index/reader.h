#pragma once
// The reader thread: answers status and the read methods strictly in arrival order on its own
// read connection, and hands the connection over to the writer around a recovery.

#include <memory>
#include <optional>

#include "index/state.h"

namespace zonte::index {

// Returns when every sender of the read queue is gone.
void reader_loop(std::optional<ReadConnection> connection, std::shared_ptr<SharedState> shared,
                 ReadReceiver reads, JobSender jobs);

}  // namespace zonte::index
