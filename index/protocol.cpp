#include "index/protocol.h"

#include <array>
#include <thread>

#include "index/args.h"
#include "index/reader.h"
#include "index/state.h"
#include "index/store.h"
#include "index/wire.h"
#include "index/writer.h"

namespace zonte::index {

namespace {

struct ErrorRow {
  int code;
  std::string_view word;
};

constexpr std::array<ErrorRow, 12> error_table{{
    {-32700, "parse_error"},
    {-32600, "invalid_request"},
    {-32601, "unknown_method"},
    {-32602, "invalid_params"},
    {-32603, "internal"},
    {-32001, "request_too_large"},
    {-32002, "events_unreadable"},
    {-32003, "not_found"},
    {-32004, "busy"},
    {-32005, "unavailable"},
    {-32006, "restarting"},
    {-32007, "not_scanned"},
}};

constexpr std::array<std::string_view, 5> read_methods{"status", "list_meetings", "search", "get_meeting",
                                                       "read_lines"};

bool is_read_method(std::string_view method) {
  for (auto name : read_methods)
    if (name == method) return true;
  return false;
}

// The main thread's side: check one line and route it. Nothing here touches the database.
class Router {
 public:
  Router(std::shared_ptr<SharedState> shared, ReadSender reads, JobSender jobs)
      : shared_(std::move(shared)), reads_(std::move(reads)), jobs_(std::move(jobs)) {}

  void handle(LineReader::Kind kind, const std::string& line) {
    if (kind == LineReader::Kind::too_large) return error(nullptr, RpcErrorKind::request_too_large);
    if (blank_line(line)) return;
    if (!valid_utf8(line)) return error(nullptr, RpcErrorKind::parse_error);
    auto value = parse_line(line);
    if (!value) return error(nullptr, RpcErrorKind::parse_error);
    if (!value->is_object()) return error(nullptr, RpcErrorKind::invalid_request);

    auto id_it = value->find("id");
    if (id_it == value->end()) return;  // a notification: ignored entirely
    const json& id = *id_it;
    if (!(id.is_string() || id.is_number() || id.is_null())) return error(nullptr, RpcErrorKind::invalid_request);

    auto method_it = value->find("method");
    if (method_it == value->end() || !method_it->is_string()) return error(id, RpcErrorKind::invalid_request);
    auto version = value->find("jsonrpc");
    if (version == value->end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0")
      return error(id, RpcErrorKind::invalid_request);

    json params = json::object();
    if (auto p = value->find("params"); p != value->end() && !p->is_null()) {
      if (!p->is_object()) return error(id, RpcErrorKind::invalid_params);
      params = std::move(*p);
    }

    const std::string& method = method_it->get_ref<const std::string&>();
    if (is_read_method(method)) {
      reads_.push(ReadRequest{id, method, std::move(params)});
      return;
    }
    if (method == "scan") return start_job(id, WriterJob::Kind::scan);
    if (method == "rebuild") return start_job(id, WriterJob::Kind::rebuild);
    error(id, RpcErrorKind::unknown_method);
  }

 private:
  void error(const json& id, RpcErrorKind kind) { error_response(*shared_, id, kind); }

  void start_job(const json& id, WriterJob::Kind kind) {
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
    jobs_.push(WriterJob{kind, id});
  }

  std::shared_ptr<SharedState> shared_;
  ReadSender reads_;
  JobSender jobs_;
};

}  // namespace

int rpc_error_code(RpcErrorKind kind) { return error_table[static_cast<std::size_t>(kind)].code; }
std::string_view rpc_error_word(RpcErrorKind kind) { return error_table[static_cast<std::size_t>(kind)].word; }

int run_requests(const Args& args, int in_fd, int out_fd, int err_fd) {
  auto store = open_index(args.index);
  std::optional<std::string> opened;
  if (store) opened = std::string(outcome_word(store->outcome));

  auto shared = std::make_shared<SharedState>(args.index, opened, out_fd, err_fd);
  shared->log(store ? "start opened=" + *opened : std::string("index unavailable"));

  auto [job_sender, job_receiver] = make_queue<WriterJob>();
  auto [read_sender, read_receiver] = make_queue<ReaderMessage>();

  // Without a store nobody takes jobs, but the queue stays open: the main thread keeps its end.
  JobReceiver idle_jobs;
  std::optional<ReadConnection> connection;
  if (store) {
    auto opened_read = open_read_connection(*store);
    if (opened_read) {
      connection = std::move(*opened_read);
    } else {
      shared->with([](SharedFields& f) {
        f.progress.reset();
        f.run_state = RunState::unavailable;
      });
    }
    std::thread(writer_loop, std::move(*store), args.events, shared, std::move(job_receiver), read_sender).detach();
  } else {
    idle_jobs = std::move(job_receiver);
  }
  std::thread(reader_loop, std::move(connection), shared, std::move(read_receiver), job_sender).detach();

  {
    Router router(shared, std::move(read_sender), std::move(job_sender));
    LineReader reader(in_fd);
    std::string line;
    for (;;) {
      auto kind = reader.next(line);
      if (kind == LineReader::Kind::end) break;
      router.handle(kind, line);
    }
  }
  return 0;
}

}  // namespace zonte::index
