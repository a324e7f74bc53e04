// The writer thread in-process: job answers, notifications, job lines and recovery, with its
// output read from pipes and a real index file.
#include "index/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "index/damage_fixture.h"
#include "index/meeting_fixture.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err_, O_CLOEXEC), 0);
    fs::create_directories(events());
    testing::write_two_sided_meeting(events() / "a");
    testing::write_hosted(events() / "b");
    auto store = open_index(index_path());
    ASSERT_TRUE(store);
    shared_ = std::make_shared<SharedState>(index_path(), "created", out_[1], err_[1]);
    auto [job_sender, job_receiver] = make_queue<WriterJob>();
    auto [read_sender, read_receiver] = make_queue<ReaderMessage>();
    jobs_ = std::move(job_sender);
    reads_ = std::move(read_receiver);
    thread_ = std::thread(writer_loop, std::move(*store), events(), shared_, std::move(job_receiver),
                          std::move(read_sender));
  }
  void TearDown() override {
    jobs_.reset();  // closes the job queue: the writer returns
    thread_.join();
    for (int fd : {out_[0], out_[1], err_[0], err_[1]}) ::close(fd);
  }

  fs::path events() const { return dir_.path() / "events"; }
  fs::path index_path() const { return dir_.path() / "index" / "meetings.sqlite"; }

  // As the main thread does when it accepts a job.
  void push(WriterJob::Kind kind, json id) {
    if (kind != WriterJob::Kind::recover) {
      shared_->with([&](SharedFields& f) {
        f.run_state = kind == WriterJob::Kind::scan ? RunState::scanning : RunState::rebuilding;
        f.events_read = true;
      });
    }
    jobs_.send(WriterJob{kind, std::move(id)});
  }

  json out() {
    auto line = testing::next_line(out_[0], out_buf_, 20000);
    return line ? json::parse(*line) : json("no line");
  }
  std::string err() { return testing::next_line(err_[0], err_buf_, 20000).value_or("no line"); }

  // Drops lines up to and including the next answer; fails the test when none comes.
  void skip_to_answer() {
    for (json line = out(); !line.contains("id"); line = out()) {
      if (line == json("no line")) {
        ADD_FAILURE() << "no answer";
        return;
      }
    }
  }

  std::string without_ms(std::string line) { return line.substr(0, line.rfind(" ms=")); }

  RunState run_state() { return shared_->with([](SharedFields& f) { return f.run_state; }); }

  TempDir dir_;
  int out_[2] = {-1, -1};
  int err_[2] = {-1, -1};
  std::string out_buf_, err_buf_;
  std::shared_ptr<SharedState> shared_;
  JobSender jobs_;
  ReadReceiver reads_;
  std::thread thread_;
};

json progress(std::uint64_t done, std::uint64_t total) {
  return json{{"jsonrpc", "2.0"}, {"method", "progress"}, {"params", {{"done", done}, {"total", total}}}};
}
json changed(int meetings) {
  return json{{"jsonrpc", "2.0"}, {"method", "changed"}, {"params", {{"meetings", meetings}}}};
}

TEST_F(Writer, ScanRescanAndRebuildAnswerNotifyAndLog) {
  push(WriterJob::Kind::scan, 1);
  EXPECT_EQ(out(), progress(1, 2));
  EXPECT_EQ(out(), progress(2, 2));
  EXPECT_EQ(out(), changed(2));
  json answer = out();
  EXPECT_EQ(answer["id"], 1);
  answer["result"].erase("ms");
  EXPECT_EQ(answer["result"], (json{{"seen", 2}, {"added", 2}, {"changed", 0}, {"removed", 0}, {"unchanged", 0},
                                    {"failed", 0}, {"changed_during_read", 0}}));
  EXPECT_EQ(without_ms(err()), "zonte-index: scan ok seen=2 added=2 changed=0 removed=0 failed=0");
  EXPECT_EQ(run_state(), RunState::idle);
  const json last_scan = shared_->with([](SharedFields& f) { return f.last_scan; });
  EXPECT_EQ(last_scan["ok"], true);
  EXPECT_EQ(last_scan["seen"], 2);
  EXPECT_FALSE(last_scan.contains("unchanged"));

  // Nothing to read: the job still ends with a progress whose done equals total.
  push(WriterJob::Kind::scan, "two");
  EXPECT_EQ(out(), progress(0, 0));
  answer = out();
  EXPECT_EQ(answer["id"], "two");
  EXPECT_EQ(answer["result"]["unchanged"], 2);
  EXPECT_EQ(without_ms(err()), "zonte-index: scan ok seen=2 added=0 changed=0 removed=0 failed=0");

  push(WriterJob::Kind::rebuild, 3);
  EXPECT_EQ(out(), (json{{"id", 3}, {"jsonrpc", "2.0"}, {"result", {{"started", true}}}}));
  EXPECT_EQ(out(), progress(1, 2));
  EXPECT_EQ(out(), progress(2, 2));
  EXPECT_EQ(out(), changed(2));
  EXPECT_EQ(without_ms(err()), "zonte-index: rebuild ok seen=2 added=2 changed=0 removed=0 failed=0");

  fs::remove_all(events());
  fs::create_directories(events());
  push(WriterJob::Kind::rebuild, 4);
  EXPECT_EQ(out()["result"], (json{{"started", true}}));
  EXPECT_EQ(out(), progress(0, 0));
  EXPECT_EQ(out(), changed(0));
  EXPECT_EQ(without_ms(err()), "zonte-index: rebuild ok seen=0 added=0 changed=0 removed=0 failed=0");
}

TEST_F(Writer, UnreadableEventsFolderAnswersWithItsReason) {
  fs::remove_all(events());
  for (auto kind : {WriterJob::Kind::scan, WriterJob::Kind::rebuild}) {
    push(kind, 9);
    EXPECT_EQ(out(), progress(0, 0));
    EXPECT_EQ(out(), (json{{"error", {{"code", -32002}, {"data", {{"reason", "missing"}}}, {"message", "events_unreadable"}}},
                           {"id", 9},
                           {"jsonrpc", "2.0"}}));
    const std::string kind_word = kind == WriterJob::Kind::scan ? "scan" : "rebuild";
    EXPECT_EQ(err(), "zonte-index: " + kind_word + " error events_unreadable reason=missing");
    EXPECT_EQ(err(), "zonte-index: error events_unreadable");
    EXPECT_EQ(run_state(), RunState::idle);
    const json last_scan = shared_->with([](SharedFields& f) { return f.last_scan; });
    EXPECT_EQ(last_scan["ok"], false);
    EXPECT_EQ(last_scan["reason"], "missing");
  }
}

// The reader met the damage first (it dropped its connection and queued a recover job); the
// running scan then meets the same damage. That must stay one damage event: the scan answers
// "unavailable", the queued recovery still runs, and the next scan fills the new index.
TEST_F(Writer, DamageMetByReaderAndScanIsRecoveredOnce) {
  push(WriterJob::Kind::scan, 1);
  skip_to_answer();
  err();
  ASSERT_TRUE(testing::damage_meeting_tables(index_path()));

  shared_->with([](SharedFields& f) { f.damage_seen = true; });  // what the reader did
  push(WriterJob::Kind::scan, 2);
  push(WriterJob::Kind::recover, nullptr);
  EXPECT_EQ(out(), progress(0, 0));
  EXPECT_EQ(out(), (json{{"error", {{"code", -32005}, {"message", "unavailable"}}}, {"id", 2}, {"jsonrpc", "2.0"}}));
  EXPECT_EQ(err(), "zonte-index: error unavailable");

  auto message = reads_.receive();
  ASSERT_TRUE(message);
  auto* fresh = std::get_if<NewConnection>(&*message);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->connection.has_value());
  fresh->connection.reset();
  EXPECT_EQ(run_state(), RunState::idle);
  EXPECT_EQ(shared_->with([](SharedFields& f) { return f.opened; }), "damaged");

  push(WriterJob::Kind::scan, 3);
  EXPECT_EQ(out(), progress(1, 2));
  EXPECT_EQ(out(), progress(2, 2));
  EXPECT_EQ(out(), changed(2));
  EXPECT_EQ(out()["result"]["added"], 2);
}

// The writer meets the damage first: it asks the reader to let go of its connection, waits for
// that, recreates the index and hands the reader a new connection. A second damage later in the
// same process gives the index up.
TEST_F(Writer, DamageMetByTheWriterRecoversThenASecondDamageIsFinal) {
  std::thread reader([&] {
    while (auto message = reads_.receive()) {
      if (auto* release = std::get_if<ReleaseConnection>(&*message)) release->reply.set_value();
    }
  });
  push(WriterJob::Kind::scan, 1);
  skip_to_answer();
  ASSERT_TRUE(testing::damage_meeting_tables(index_path()));
  push(WriterJob::Kind::scan, 2);
  EXPECT_EQ(out(), progress(0, 0));
  EXPECT_EQ(out()["error"]["message"], "unavailable");
  EXPECT_EQ(run_state(), RunState::idle);
  EXPECT_EQ(shared_->with([](SharedFields& f) { return f.opened; }), "damaged");

  push(WriterJob::Kind::scan, 3);
  skip_to_answer();
  ASSERT_TRUE(testing::damage_meeting_tables(index_path()));
  push(WriterJob::Kind::scan, 4);
  EXPECT_EQ(out(), progress(0, 0));
  EXPECT_EQ(out()["error"]["message"], "unavailable");
  EXPECT_EQ(run_state(), RunState::unavailable);

  jobs_.reset();
  thread_.join();
  thread_ = std::thread([] {});
  reader.join();
}

}  // namespace
}  // namespace zonte::index
