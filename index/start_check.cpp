#include "index/start_check.h"

#include <chrono>
#include <future>
#include <thread>

#include "index/store.h"

namespace zonte::index {

namespace {

void check_and_act(const std::filesystem::path& index_path, const std::shared_ptr<SharedState>& shared,
                   const ReadSender& reads, const JobSender& jobs, const CheckHooks& hooks) {
  if (hooks.before) hooks.before();
  // The check reads the whole file; a read answered meanwhile would share the disk and the
  // processor with it and could run past its budget ("busy"), so the check waits while one runs.
  auto damaged = check_index_file(index_path, [&shared, &hooks] {
    if (hooks.inside) hooks.inside();
    while (shared->reads_in_progress.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Damage that a read or a scan met meanwhile has had the file replaced (or is having it
  // replaced): what the check found, or the error it met, was about the old file.
  if (shared->with([](SharedFields& f) { return f.damage_seen; })) return;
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
  // Damage met by a read since the look above is the same damage, recovered once.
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

}  // namespace

void check_after_start(const std::filesystem::path& index_path, const std::shared_ptr<SharedState>& shared,
                       const ReadSender& reads, const JobSender& jobs, const CheckHooks& hooks) {
  check_and_act(index_path, shared, reads, jobs, hooks);
  if (hooks.after) hooks.after();
}

}  // namespace zonte::index
