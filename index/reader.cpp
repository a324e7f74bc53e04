#include "index/reader.h"

#include <deque>
#include <optional>

#include "index/queries.h"
#include "index/read_budget.h"
#include "index/status.h"

namespace zonte::index {

namespace {

class Reader {
 public:
  Reader(std::optional<ReadConnection> connection, std::shared_ptr<SharedState> shared, JobSender jobs)
      : connection_(std::move(connection)), shared_(std::move(shared)), jobs_(std::move(jobs)) {}

  void take(ReaderMessage message) {
    if (auto* request = std::get_if<ReadRequest>(&message)) {
      pending_.push_back(std::move(*request));
    } else if (auto* release = std::get_if<ReleaseConnection>(&message)) {
      connection_.reset();
      release->reply.set_value();
    } else if (auto* fresh = std::get_if<NewConnection>(&message)) {
      connection_ = std::move(fresh->connection);
    }
  }

  // Answers waiting requests oldest first; without a connection they wait for one, unless the
  // index is gone for good.
  void answer_pending() {
    while (!pending_.empty()) {
      if (!connection_ && !unavailable()) return;
      ReadRequest request = std::move(pending_.front());
      pending_.pop_front();
      answer(request);
    }
  }

 private:
  bool unavailable() {
    return shared_->with([](SharedFields& f) { return f.run_state == RunState::unavailable; });
  }

  sqlite3* db() const { return connection_ ? connection_->db() : nullptr; }

  void answer(const ReadRequest& request) {
    if (request.method == "status") {
      result_response(*shared_, request.id, handle_status(*shared_, db()));
      return;
    }
    if (!connection_ || unavailable()) {
      error_response(*shared_, request.id, RpcErrorKind::unavailable);
      return;
    }
    struct InProgress {
      std::atomic<int>& count;
      explicit InProgress(std::atomic<int>& c) : count(c) { count.fetch_add(1); }
      ~InProgress() { count.fetch_sub(1); }
    } in_progress(shared_->reads_in_progress);
    std::optional<ReadBudget> budget(std::in_place, db(), read_budget);
    QueryResult outcome = run_handler(request);
    const bool spent = budget->spent();
    budget.reset();
    if (outcome) {
      result_response(*shared_, request.id, std::move(*outcome));
      return;
    }
    const QueryFailure& failure = outcome.error();
    // Stopped for taking too long: the index is sound, the question was too costly.
    if (spent && failure.kind == QueryFailure::Kind::database && failure.sql.primary() == SQLITE_INTERRUPT) {
      error_response(*shared_, request.id, RpcErrorKind::busy);
      return;
    }
    switch (failure.kind) {
      case QueryFailure::Kind::invalid_params:
        error_response(*shared_, request.id, RpcErrorKind::invalid_params);
        return;
      case QueryFailure::Kind::not_found:
        error_response(*shared_, request.id, RpcErrorKind::not_found);
        return;
      case QueryFailure::Kind::database:
        if (failure.sql.damaged()) {
          on_damage();
          error_response(*shared_, request.id, RpcErrorKind::unavailable);
          return;
        }
        break;
      case QueryFailure::Kind::other:
        break;
    }
    error_response(*shared_, request.id, RpcErrorKind::internal);
  }

  QueryResult run_handler(const ReadRequest& request) {
    sqlite3* conn = db();
    if (request.method == "list_meetings") return handle_list_meetings(conn, request.params);
    if (request.method == "search") return handle_search(conn, request.params);
    if (request.method == "get_meeting") {
      auto id = request.params.find("id");
      if (id == request.params.end() || !id->is_string()) return std::unexpected(refused_params("id must be a string"));
      return handle_get_meeting(conn, request.params);
    }
    return handle_read_lines(conn, request.params);
  }

  // The first damage hands the file to the writer for recovery; a second one ends the index.
  // The writer may have met the same damage first, its release to us still queued behind this
  // read: that recovery covers us too, so we only let go of the damaged file and wait for the
  // new connection like any reader whose connection was released.
  void on_damage() {
    enum class Damage { first, being_recovered, again };
    const Damage damage = shared_->with([](SharedFields& f) {
      if (!f.damage_seen) {
        f.damage_seen = true;
        f.recovering = true;
        return Damage::first;
      }
      if (f.recovering) return Damage::being_recovered;
      f.run_state = RunState::unavailable;
      f.progress.reset();
      return Damage::again;
    });
    if (damage == Damage::again) return;
    connection_.reset();
    if (damage == Damage::first) jobs_.send(WriterJob{WriterJob::Kind::recover, nullptr});
  }

  std::optional<ReadConnection> connection_;
  std::shared_ptr<SharedState> shared_;
  JobSender jobs_;
  std::deque<ReadRequest> pending_;
};

}  // namespace

void reader_loop(std::optional<ReadConnection> connection, std::shared_ptr<SharedState> shared,
                 ReadReceiver reads, JobSender jobs) {
  Reader reader(std::move(connection), std::move(shared), std::move(jobs));
  while (auto message = reads.receive()) {
    reader.take(std::move(*message));
    reader.answer_pending();
  }
}

}  // namespace zonte::index
