// Stands in for the writer module until it lands: jobs are answered "internal" and the state is
// put back, so callers see an honest failure rather than a pretended scan.
// Delete this file when writer.cpp defines writer_loop.
#include "index/writer.h"

namespace zonte::index {

void writer_loop(IndexStore store, std::filesystem::path, std::shared_ptr<SharedState> shared,
                 JobReceiver jobs, ReadSender reads) {
  while (auto job = jobs.receive()) {
    if (job->kind == WriterJob::Kind::recover) {
      // Without the recovery the damaged index cannot be used again in this process.
      shared->with([](SharedFields& f) {
        f.progress.reset();
        f.run_state = RunState::unavailable;
      });
      reads.push(NewConnection{std::nullopt});
      continue;
    }
    shared->with([](SharedFields& f) {
      f.progress.reset();
      if (f.run_state != RunState::unavailable) f.run_state = RunState::idle;
    });
    error_response(*shared, job->id, RpcErrorKind::internal);
  }
  (void)store;
}

}  // namespace zonte::index
