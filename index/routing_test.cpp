// The main thread's routing and the reader thread's loop, in process with real queues, a real
// index file and the answers read back from a pipe.
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "index/damage_fixture.h"
#include "index/meeting_fixture.h"
#include "index/reader.h"
#include "index/router.h"
#include "index/test_child.h"
#include "index/writer.h"

namespace zonte::index {
namespace {

using nlohmann::json;

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    ::close(read_);
    ::close(write_);
  }
  int write_fd() const { return write_; }
  std::optional<std::string> line(int timeout_ms = 10000) { return testing::next_line(read_, buf_, timeout_ms); }

 private:
  int read_, write_;
  std::string buf_;
};

std::string request(int id, std::string_view method) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) + R"("})";
}

struct Routed {
  Pipe out, err;
  std::shared_ptr<SharedState> shared;
  ReadReceiver reads;
  JobReceiver jobs;
  std::optional<Router> router;

  explicit Routed(std::optional<std::string> opened) {
    shared = std::make_shared<SharedState>("/nonexistent/meetings.sqlite", opened, out.write_fd(), err.write_fd());
    auto [read_tx, read_rx] = make_queue<ReaderMessage>();
    auto [job_tx, job_rx] = make_queue<WriterJob>();
    reads = std::move(read_rx);
    jobs = std::move(job_rx);
    router.emplace(shared, std::move(read_tx), std::move(job_tx));
  }
  void send(const std::string& line) { router->handle(LineReader::Kind::line, line); }
};

TEST(Routing, SecondJobIsBusyUntilTheFirstEnds) {
  Routed r("created");
  r.send(request(1, "scan"));
  r.send(request(2, "scan"));
  r.send(request(3, "rebuild"));
  EXPECT_EQ(r.out.line(), R"({"error":{"code":-32004,"message":"busy"},"id":2,"jsonrpc":"2.0"})");
  EXPECT_EQ(r.out.line(), R"({"error":{"code":-32004,"message":"busy"},"id":3,"jsonrpc":"2.0"})");
  EXPECT_EQ(r.err.line(), "zonte-index: error busy");

  auto job = r.jobs.receive();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, WriterJob::Kind::scan);
  EXPECT_EQ(job->id, 1);
  r.shared->with([](SharedFields& f) {
    EXPECT_EQ(f.run_state, RunState::scanning);
    EXPECT_TRUE(f.events_read);
    f.run_state = RunState::idle;  // as the writer does when the job ends
  });

  r.send(request(4, "rebuild"));
  job = r.jobs.receive();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->kind, WriterJob::Kind::rebuild);
  EXPECT_EQ(job->id, 4);
  r.shared->with([](SharedFields& f) { EXPECT_EQ(f.run_state, RunState::rebuilding); });
}

TEST(Routing, JobsWithoutAStoreAreUnavailable) {
  Routed r(std::nullopt);
  r.send(request(1, "rebuild"));
  EXPECT_EQ(r.out.line(), R"({"error":{"code":-32005,"message":"unavailable"},"id":1,"jsonrpc":"2.0"})");
  r.shared->with([](SharedFields& f) { EXPECT_FALSE(f.events_read); });
}

TEST(Routing, ReadsGoToTheReaderWithParams) {
  Routed r("kept");
  r.send(R"({"jsonrpc":"2.0","id":"s","method":"search","params":{"q":"x"}})");
  r.send(R"({"jsonrpc":"2.0","id":null,"method":"status","params":null})");
  auto first = r.reads.receive();
  auto second = r.reads.receive();
  ASSERT_TRUE(first && second);
  auto& search = std::get<ReadRequest>(*first);
  EXPECT_EQ(search.id, "s");
  EXPECT_EQ(search.method, "search");
  EXPECT_EQ(search.params, json::parse(R"({"q":"x"})"));
  auto& status = std::get<ReadRequest>(*second);
  EXPECT_TRUE(status.id.is_null());
  EXPECT_EQ(status.params, json::object());
}

// The reader holds requests while it has no connection, answers them in order once one
// arrives, and gives its connection up on request so the index can be recreated.
TEST(Reader, WaitsForAConnectionAndKeepsOrder) {
  testing::TempDir dir;
  auto store = open_index(dir.path() / "meetings.sqlite");
  ASSERT_TRUE(store);
  Pipe out, err;
  auto shared = std::make_shared<SharedState>(store->index_path, "created", out.write_fd(), err.write_fd());
  auto [read_tx, read_rx] = make_queue<ReaderMessage>();
  auto [job_tx, job_rx] = make_queue<WriterJob>();
  std::thread reader(reader_loop, std::nullopt, shared, std::move(read_rx), std::move(job_tx));

  for (int id = 1; id <= 3; ++id) read_tx.send(ReadRequest{id, "status", json::object()});
  EXPECT_FALSE(out.line(300)) << "answered without a connection";

  auto connection = open_read_connection(*store);
  ASSERT_TRUE(connection);
  read_tx.send(NewConnection{std::move(*connection)});
  for (int id = 1; id <= 3; ++id) {
    auto line = out.line();
    ASSERT_TRUE(line);
    json answer = json::parse(*line);
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["result"]["state"], "idle");
  }

  ReleaseConnection release;
  auto released = release.reply.get_future();
  read_tx.send(std::move(release));
  ASSERT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(store->read_count->load(), 0);
  EXPECT_TRUE(recreate_index(*store));

  // A failed recovery: no connection and the index gone for good. Reads answer "unavailable",
  // "status" still answers.
  shared->with([](SharedFields& f) { f.run_state = RunState::unavailable; });
  read_tx.send(ReadRequest{4, "search", json::object()});
  read_tx.send(ReadRequest{5, "status", json::object()});
  read_tx.send(NewConnection{std::nullopt});
  EXPECT_EQ(out.line(), R"({"error":{"code":-32005,"message":"unavailable"},"id":4,"jsonrpc":"2.0"})");
  auto status = out.line();
  ASSERT_TRUE(status);
  EXPECT_EQ(json::parse(*status)["result"]["state"], "unavailable");
  EXPECT_EQ(json::parse(*status)["result"]["meetings"], 0);

  read_tx.reset();  // the last sender gone: the reader returns
  reader.join();
  EXPECT_FALSE(job_rx.receive());  // and it let go of its job sender without sending anything
}

// Lines up to the next answer, skipping notifications; "no line" when none comes.
json next_answer(Pipe& out) {
  for (;;) {
    auto line = out.line(20000);
    if (!line) return "no line";
    json value = json::parse(*line);
    if (value.contains("id")) return value;
  }
}

json unavailable_answer(int id) {
  return json::parse(R"({"error":{"code":-32005,"message":"unavailable"},"jsonrpc":"2.0","id":)" +
                     std::to_string(id) + "}");
}

// The writer meets the damage first; its release is still queued behind a read that meets the
// same damage on the reader's old connection. That read must count as the same damage event:
// it answers "unavailable", the recovery goes on, and later reads use the new, empty index. A
// damage met after that recovery has ended gives the index up for good.
TEST(Reader, DamageMetByTheWriterFirstIsOneEventForAWaitingRead) {
  testing::TempDir dir;
  const auto events = dir.path() / "events";
  testing::write_two_sided_meeting(events / "a");
  testing::write_hosted(events / "b");
  auto store = open_index(dir.path() / "index" / "meetings.sqlite");
  ASSERT_TRUE(store);
  const auto index = store->index_path;
  auto connection = open_read_connection(*store);
  ASSERT_TRUE(connection);
  Pipe out, err;
  auto shared = std::make_shared<SharedState>(index, "created", out.write_fd(), err.write_fd());
  auto [read_tx, read_rx] = make_queue<ReaderMessage>();
  auto [job_tx, job_rx] = make_queue<WriterJob>();
  // The reader's jobs are kept here rather than sent to the writer: here it must send none, and
  // the two threads can then be ended one after the other.
  auto [reader_job_tx, reader_job_rx] = make_queue<WriterJob>();
  std::thread writer(writer_loop, std::move(*store), events, shared, std::move(job_rx), read_tx);
  std::optional<Router> router(std::in_place, shared, read_tx, job_tx);
  auto send = [&](int id, std::string_view method) { router->handle(LineReader::Kind::line, request(id, method)); };

  send(1, "scan");
  ASSERT_EQ(next_answer(out)["result"]["added"], 2);
  ASSERT_TRUE(testing::damage_meeting_tables(index));

  // The reader is not running yet, so the read is queued ahead of the writer's release.
  send(2, "list_meetings");
  send(3, "scan");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!shared->with([](SharedFields& f) { return f.damage_seen; })) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scan never met the damage";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::thread reader(reader_loop, std::move(*connection), shared, std::move(read_rx), std::move(reader_job_tx));

  EXPECT_EQ(next_answer(out), unavailable_answer(2));
  EXPECT_EQ(next_answer(out), unavailable_answer(3));
  send(4, "list_meetings");
  send(5, "status");
  json listed = next_answer(out);
  EXPECT_EQ(listed["id"], 4);
  EXPECT_EQ(listed["result"]["total"], 0);
  json status = next_answer(out);
  EXPECT_EQ(status["result"]["state"], "idle");
  EXPECT_EQ(status["result"]["opened"], "damaged");

  send(6, "scan");
  EXPECT_EQ(next_answer(out)["result"]["added"], 2);
  ASSERT_TRUE(testing::damage_meeting_tables(index));
  send(7, "list_meetings");
  send(8, "status");
  EXPECT_EQ(next_answer(out), unavailable_answer(7));
  EXPECT_EQ(next_answer(out)["result"]["state"], "unavailable");
  send(9, "scan");
  EXPECT_EQ(next_answer(out), unavailable_answer(9));

  router.reset();
  job_tx.reset();  // the writer ends, and with it its read queue sender
  writer.join();
  read_tx.reset();
  reader.join();
  EXPECT_FALSE(reader_job_rx.receive());
}

}  // namespace
}  // namespace zonte::index
