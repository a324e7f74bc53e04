#include "index/start_check.h"

#include <future>

#include "index/store.h"

namespace zonte::index {

void check_after_start(const std::filesystem::path& index_path, const std::shared_ptr<SharedState>& shared,
                       const ReadSender& reads, const JobSender& jobs, const std::function<void()>& before_check) {
  if (before_check) before_check();
  auto damaged = check_index_file(index_path);
  if (!damaged) {
    // As when the check at open fails for a reason other than the file's content: no index.
    shared->with([](SharedFields& f) {
      f.progress.reset();
      f.run_state = RunState::unavailable;
    });
    shared->log("index unavailable");
    return;
  }
  if (!*damaged) {
    shared->log("check ok");
    return;
  }
  shared->log("check damaged");
  // Damage that a read or a scan met meanwhile is the same damage, recovered once.
  const bool first = shared->with([](SharedFields& f) {
    if (f.damage_seen) return false;
    f.damage_seen = true;
    f.recovering = true;
    return true;
  });
  if (!first) return;
  std::promise<void> released;
  std::future<void> done = released.get_future();
  if (reads.send(ReleaseConnection{std::move(released)})) done.wait();
  jobs.send(WriterJob{WriterJob::Kind::recover, nullptr});
}

}  // namespace zonte::index
