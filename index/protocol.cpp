/*
 * Starts the program's threads and then feeds it requests. The index is opened first, and its
 * outcome goes into one SharedState that the threads hold jointly. A writer thread owns the store,
 * a reader thread owns the read connection, and a check thread runs beside them when the store
 * asks for one. Two queues carry jobs and reads between them, while the calling thread passes
 * input lines to the router until input ends.
 */
#include "index/protocol.h"

#include <array>
#include <thread>

#include "index/args.h"
#include "index/reader.h"
#include "index/router.h"
#include "index/start_check.h"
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

// Rows are picked by the enum's numeric value, so their order must match RpcErrorKind: not_found
// is 7 and picks row 7, -32003.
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

}  // namespace

int rpc_error_code(RpcErrorKind kind) { return error_table[static_cast<std::size_t>(kind)].code; }
std::string_view rpc_error_word(RpcErrorKind kind) { return error_table[static_cast<std::size_t>(kind)].word; }

int run_requests(const Args& args, int in_fd, int out_fd, int err_fd, const RunHooks& hooks) {
  auto store = open_index(args.index, 5000, QuickCheck::later);
  std::optional<std::string> opened;
  if (store) opened = std::string(outcome_word(store->outcome));

  auto shared = std::make_shared<SharedState>(args.index, opened, out_fd, err_fd);
  shared->log(store ? "start opened=" + *opened : std::string("index unavailable"));

  auto [job_sender, job_receiver] = make_queue<WriterJob>();
  auto [read_sender, read_receiver] = make_queue<ReaderMessage>();

  // Without a store nobody takes jobs, but the queue stays open: the main thread keeps its end.
  JobReceiver idle_jobs;
  std::optional<ReadConnection> connection;
  // Copied out now because the store is moved into the writer thread before the flag is used.
  const bool check_pending = store && store->check_pending;
  if (store) {
    // The reader's connection needs the store, so it is opened before the store moves away. On
    // failure the connection stays empty and the state becomes unavailable, but both threads still
    // start.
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
  if (check_pending) {
    // The captures are copies because a detached thread can outlast this call's arguments and
    // locals.
    std::thread([index = args.index, shared, reads = read_sender, jobs = job_sender, check = hooks.check] {
      check_after_start(index, shared, reads, jobs, check);
    }).detach();
  }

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
