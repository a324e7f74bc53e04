/*
 * Turns each input line into one outcome: silence, an error answer, or a message queued for the
 * reader or the writer. Checks run from the outside in and the first failure ends them, so later
 * steps can rely on the earlier ones. Reads are queued whatever the run state, while a job must
 * first claim the idle state in the shared fields.
 */
#include "index/router.h"

#include <array>

namespace zonte::index {

namespace {

// The reader treats a method it has no branch for as read_lines, so a name added here needs its
// own branch there.
constexpr std::array<std::string_view, 5> read_methods{"status", "list_meetings", "search", "get_meeting",
                                                       "read_lines"};

bool is_read_method(std::string_view method) {
  for (auto name : read_methods)
    if (name == method) return true;
  return false;
}

}  // namespace

Router::Router(std::shared_ptr<SharedState> shared, ReadSender reads, JobSender jobs)
    : shared_(std::move(shared)), reads_(std::move(reads)), jobs_(std::move(jobs)) {}

void Router::handle(LineReader::Kind kind, const std::string& line) {
  // Until the id has been read and its type checked, errors carry a null id.
  if (kind == LineReader::Kind::too_large) return error(nullptr, RpcErrorKind::request_too_large);
  if (blank_line(line)) return;
  if (!valid_utf8(line)) return error(nullptr, RpcErrorKind::parse_error);
  auto value = parse_line(line);
  if (!value) return error(nullptr, RpcErrorKind::parse_error);
  if (!value->is_object()) return error(nullptr, RpcErrorKind::invalid_request);

  auto id_it = value->find("id");
  if (id_it == value->end()) return;  // a notification: ignored entirely
  const json& id = *id_it;
  if (!(id.is_string() || id.is_number() || id.is_null()))
    return error(nullptr, RpcErrorKind::invalid_request);

  auto method_it = value->find("method");
  if (method_it == value->end() || !method_it->is_string()) return error(id, RpcErrorKind::invalid_request);
  auto version = value->find("jsonrpc");
  if (version == value->end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
    return error(id, RpcErrorKind::invalid_request);

  // Missing and null params both become an empty object, so handlers can look up keys without a
  // type check.
  json params = json::object();
  if (auto p = value->find("params"); p != value->end() && !p->is_null()) {
    if (!p->is_object()) return error(id, RpcErrorKind::invalid_params);
    // Moves out this one value only; the id and method references into the same object stay valid.
    params = std::move(*p);
  }

  const std::string& method = method_it->get_ref<const std::string&>();
  if (is_read_method(method)) {
    reads_.send(ReadRequest{id, method, std::move(params)});
    return;
  }
  if (method == "scan") return start_job(id, WriterJob::Kind::scan);
  if (method == "rebuild") return start_job(id, WriterJob::Kind::rebuild);
  error(id, RpcErrorKind::unknown_method);
}

void Router::error(const json& id, RpcErrorKind kind) { error_response(*shared_, id, kind); }

void Router::start_job(const json& id, WriterJob::Kind kind) {
  // Test and claim happen in one with() call: of two scans in a row, the first turns idle into
  // scanning, the second sees scanning and gets busy.
  RunState seen = shared_->with([&](SharedFields& f) {
    RunState before = f.run_state;
    if (before == RunState::idle) {
      f.run_state = kind == WriterJob::Kind::scan ? RunState::scanning : RunState::rebuilding;
      f.events_read = true;
      f.progress.reset();
    }
    return before;
  });
  if (seen == RunState::unavailable) return error(id, RpcErrorKind::unavailable);
  if (seen != RunState::idle) return error(id, RpcErrorKind::busy);
  jobs_.send(WriterJob{kind, id});
}

}  // namespace zonte::index
