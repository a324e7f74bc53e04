#include "index/writer.h"

#include <malloc.h>

#include <exception>
#include <future>
#include <string>

#include "index/scan.h"

namespace zonte::index {
namespace {

// Stores each report in SharedState for "status" and sends it as a "progress" notification.
class WriterProgress final : public ProgressSink {
 public:
  explicit WriterProgress(SharedState& shared) : shared_(shared) {}

  void start_job() {
    reported_ = false;
    last_ = Progress{};
  }

  void report_progress(std::uint64_t done, std::uint64_t total) override {
    reported_ = true;
    last_ = Progress{done, total};
    shared_.with([&](SharedFields& f) { f.progress = Progress{done, total}; });
    notify(shared_, "progress", json{{"done", done}, {"total", total}});
  }

  bool reported() const { return reported_; }

  // A client waits for done == total to see a job end; a job that failed part-way, or had
  // nothing to read, would otherwise never send that.
  void send_final() {
    if (reported_ && last_.done == last_.total) return;
    const std::uint64_t total = reported_ ? last_.total : 0;
    reported_ = true;
    last_ = Progress{total, total};
    notify(shared_, "progress", json{{"done", total}, {"total", total}});
  }

 private:
  SharedState& shared_;
  bool reported_ = false;
  Progress last_;
};

json counts_fields(const ScanCounts& counts) {
  return json{{"seen", counts.seen},       {"added", counts.added},   {"changed", counts.changed},
              {"removed", counts.removed}, {"failed", counts.failed}, {"ms", counts.ms}};
}

using JobOutcome = std::expected<ScanCounts, ScanError>;

class Writer {
 public:
  Writer(IndexStore store, std::filesystem::path events, std::shared_ptr<SharedState> shared, ReadSender reads)
      : store_(std::move(store)),
        events_(std::move(events)),
        shared_(std::move(shared)),
        reads_(std::move(reads)),
        progress_(*shared_) {}

  void run(const WriterJob& job) {
    switch (job.kind) {
      case WriterJob::Kind::scan: run_scan(job.id); return;
      case WriterJob::Kind::rebuild: run_rebuild(job.id); return;
      case WriterJob::Kind::recover: run_recover(); return;
    }
  }

 private:
  void run_scan(const json& id) {
    progress_.start_job();
    finish_job(id, "scan", guarded([&] { return scan_events(store_, events_, kScanTextLimit, progress_); }));
  }

  void run_rebuild(const json& id) {
    progress_.start_job();
    if (auto listed = list_meeting_folders(events_); !listed) {
      finish_job(id, "rebuild", std::unexpected(ScanError(EventsUnreadable{unreadable_reason(listed.error())})));
      return;
    }
    result_response(*shared_, id, json{{"started", true}});
    JobOutcome outcome = guarded([&] { return rebuild_index(store_, events_, kScanTextLimit, progress_); });
    if (outcome && !progress_.reported()) progress_.report_progress(0, 0);
    finish_job(nullptr, "rebuild", std::move(outcome), /*answered=*/true);
  }

  void run_recover() {
    const bool unavailable = shared_->with([](SharedFields& f) {
      if (f.run_state != RunState::unavailable) return false;
      f.recovering = false;  // the index is given up: nothing is left to recover
      return true;
    });
    if (unavailable) return;
    recover_damaged();
  }

  // A job that throws (out of memory, say) must not take the writer thread down with it.
  template <typename Fn>
  JobOutcome guarded(Fn&& fn) {
    try {
      return fn();
    } catch (const std::exception& e) {
      return std::unexpected(ScanError(SqlError{SQLITE_ERROR, e.what()}));
    }
  }

  void finish_job(const json& id, std::string_view kind, JobOutcome outcome, bool answered = false) {
    const bool has_id = !answered;
    if (outcome) {
      finish_counts(id, kind, *outcome, has_id);
      return;
    }
    if (const auto* unreadable = std::get_if<EventsUnreadable>(&outcome.error())) {
      finish_unreadable(id, kind, unreadable->reason, has_id);
      return;
    }
    const SqlError& error = std::get<SqlError>(outcome.error());
    if (error.damaged()) {
      finish_damaged(id, kind, has_id);
    } else {
      reset_state();
      progress_.send_final();
      if (has_id) {
        error_response(*shared_, id, RpcErrorKind::internal);
      } else {
        shared_->log(std::string(kind) + " error internal");
      }
    }
  }

  void finish_counts(const json& id, std::string_view kind, const ScanCounts& counts, bool has_id) {
    json last_scan = counts_fields(counts);
    last_scan["at"] = last_read_at().value_or(now_ms());
    last_scan["ok"] = true;
    last_scan["error"] = nullptr;
    last_scan["reason"] = nullptr;
    shared_->with([&](SharedFields& f) { f.last_scan = last_scan; });
    shared_->log(std::string(kind) + " ok seen=" + std::to_string(counts.seen) +
                 " added=" + std::to_string(counts.added) + " changed=" + std::to_string(counts.changed) +
                 " removed=" + std::to_string(counts.removed) + " failed=" + std::to_string(counts.failed) +
                 " ms=" + std::to_string(counts.ms));
    reset_state();
    progress_.send_final();
    if (kind == "rebuild" || counts.added + counts.changed + counts.removed != 0) {
      notify(*shared_, "changed", json{{"meetings", query_count(store_.db(), "SELECT count(*) FROM meetings", 0)}});
    }
    if (has_id) {
      json result = counts_fields(counts);
      result["unchanged"] = counts.unchanged;
      result["changed_during_read"] = counts.changed_during_read;
      result_response(*shared_, id, std::move(result));
    }
  }

  void finish_unreadable(const json& id, std::string_view kind, UnreadableReason reason, bool has_id) {
    const std::string word(reason_word(reason));
    json last_scan = counts_fields(ScanCounts{});
    last_scan["at"] = now_ms();
    last_scan["ok"] = false;
    last_scan["error"] = "events_unreadable";
    last_scan["reason"] = word;
    shared_->with([&](SharedFields& f) { f.last_scan = last_scan; });
    shared_->log(std::string(kind) + " error events_unreadable reason=" + word);
    reset_state();
    progress_.send_final();
    if (has_id) error_response(*shared_, id, RpcErrorKind::events_unreadable, json{{"reason", word}});
  }

  void finish_damaged(const json& id, std::string_view kind, bool has_id) {
    // The reader may have met the same damage first: it then queued a recover job that has not
    // run yet (jobs run in order on this thread). That is one damage event, not a second one,
    // so the index must not be given up while that recovery is still to come.
    const bool recovery_pending_before = !recovery_ran_;
    const bool first = shared_->with([&](SharedFields& f) {
      if (!f.damage_seen) {
        f.damage_seen = true;
        f.recovering = true;
        return true;
      }
      if (!recovery_pending_before) {
        f.run_state = RunState::unavailable;
        f.progress.reset();
      }
      return false;
    });
    if (first) {
      std::promise<void> released;
      std::future<void> done = released.get_future();
      if (reads_.send(ReleaseConnection{std::move(released)})) done.wait();
      recover_damaged();
    }
    reset_state();
    progress_.send_final();
    if (has_id) {
      error_response(*shared_, id, RpcErrorKind::unavailable);
    } else {
      shared_->log(std::string(kind) + " error unavailable");
    }
  }

  void recover_damaged() {
    recovery_ran_ = true;
    if (auto recreated = recreate_index(store_); recreated) {
      if (auto connection = open_read_connection(store_); connection) {
        shared_->with([](SharedFields& f) {
          f.opened = "damaged";
          f.recovering = false;
        });
        reads_.send(NewConnection{std::move(*connection)});
        return;
      }
    }
    shared_->with([](SharedFields& f) {
      f.progress.reset();
      f.run_state = RunState::unavailable;
      f.recovering = false;
    });
    reads_.send(NewConnection{std::nullopt});
  }

  void reset_state() {
    shared_->with([](SharedFields& f) {
      f.progress.reset();
      if (f.run_state != RunState::unavailable) f.run_state = RunState::idle;
    });
  }

  std::optional<std::int64_t> last_read_at() {
    auto select = Statement::prepare(store_.db(), "SELECT value FROM meta WHERE key = 'last_read_at'");
    if (!select) return std::nullopt;
    auto row = select->step();
    if (!row || !*row || select->column_type(0) != SQLITE_TEXT) return std::nullopt;
    return parse_i64(*select->column_text(0));
  }

  IndexStore store_;
  std::filesystem::path events_;
  std::shared_ptr<SharedState> shared_;
  ReadSender reads_;
  WriterProgress progress_;
  bool recovery_ran_ = false;  // recover_damaged has run in this process
};

}  // namespace

void writer_loop(IndexStore store, std::filesystem::path events, std::shared_ptr<SharedState> shared,
                 JobReceiver jobs, ReadSender reads) {
  // A scan allocates and frees a file-sized buffer per text file. With glibc's default trim
  // threshold this thread's arena hands that memory back to the kernel after nearly every file,
  // and each give-back is a TLB shootdown on every core (a tenth of a first scan's time).
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Setting the trim threshold also stops glibc from raising its mmap threshold as big blocks
  // are freed, which left every block of 128 KiB or more (full-text buffers, passage lists) a
  // fresh mapping: page faults on first touch and an unmap per free, about a tenth of a scan's
  // CPU. The largest threshold keeps them in the arena, under the trim threshold above.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  Writer writer(std::move(store), std::move(events), std::move(shared), std::move(reads));
  while (auto job = jobs.receive()) writer.run(*job);
}

}  // namespace zonte::index
