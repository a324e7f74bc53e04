// zonte-index as a program over real meeting folders: scan and rebuild answers, "progress" and
// "changed" notifications, job lines on standard error, and recovery of a damaged index.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "index/damage_fixture.h"
#include "index/meeting_fixture.h"
#include "index/sqlite.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Child;
using testing::TempDir;

// Each test runs the real program as a child process over a fresh meetings folder and a new index,
// and talks to it in JSON-RPC lines. A test sends a request, gathers standard output up to the
// matching answer, and compares the notifications before it as well as the answer itself. Standard
// error is a second stream with its own order, read one line at a time, so a line left unread is
// what the next read returns. Four folders count as meetings; the others must leave no trace in
// totals or failures.
class ScanProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(events());
    testing::write_two_sided_meeting(events() / "weekly-sync_2025-02-03_090503");
    testing::write_upload(events() / "call_2025-01-10_100000");
    testing::write_hosted(events() / "standup_2025-03-01_100000");
    testing::write_file(events() / "fifo_2025-03-03_100000" / "transcript.txt", "[10:00:00] hi\n");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The scan must get past it and still count the folder as a meeting, on its transcript.
    ASSERT_EQ(::mkfifo((events() / "fifo_2025-03-03_100000" / "notes.txt").c_str(), 0600), 0);
    testing::write_hosted(dir_.path() / "elsewhere");
    // This symlink and the two badly named folders below hold proper meetings, yet every total
    // stays at 4: the listing has to leave them out, since even a skipped candidate would raise
    // the progress total.
    fs::create_directory_symlink(dir_.path() / "elsewhere", events() / "linked_2025-03-01_100000");
    testing::write_hosted(events() / "bad\xFFname");
    testing::write_hosted(events() / "a..b");
    child_.emplace(std::vector<std::string>{"--events", events().string(), "--index", index_path().string()});
    ASSERT_EQ(child_->err_line(), "zonte-index: start opened=created");
  }

  fs::path events() const { return dir_.path() / "events"; }
  fs::path index_path() const { return dir_.path() / "index" / "meetings.sqlite"; }

  void send(const json& id, std::string_view method) {
    ASSERT_TRUE(child_->send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump()));
  }

  // Every output line up to and including the answer to `id`.
  std::vector<json> until_answer(const json& id) {
    // Notifications stay in the list in arrival order with the answer last, so callers can check
    // the exact sequence and take the answer with back().
    std::vector<json> lines;
    while (auto line = child_->out_line()) {
      lines.push_back(json::parse(*line));
      if (lines.back().contains("id") && lines.back()["id"] == id) return lines;
    }
    ADD_FAILURE() << "no answer to " << id;
    return lines;
  }

  std::string job_line() {
    std::string line = child_->err_line().value_or("no line");
    // The duration differs from run to run, so the line is cut before it. Without " ms=" rfind
    // gives npos and the whole line is returned.
    return line.substr(0, line.rfind(" ms="));
  }

  json status(int id) {
    send(id, "status");
    return until_answer(id).back()["result"];
  }

  TempDir dir_;
  // Optional because the program may start only once SetUp has made the folders, and because a
  // test can restart it with emplace. Declared after dir_, it is destroyed before the directory.
  std::optional<Child> child_;
};

json progress(int done, int total) {
  return json{{"jsonrpc", "2.0"}, {"method", "progress"}, {"params", {{"done", done}, {"total", total}}}};
}
json changed(int meetings) {
  return json{{"jsonrpc", "2.0"}, {"method", "changed"}, {"params", {{"meetings", meetings}}}};
}

TEST_F(ScanProgram, ScanRescanAndRebuild) {
  send(1, "scan");
  auto lines = until_answer(1);
  // Four progress lines, one "changed" and the answer.
  ASSERT_EQ(lines.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)], progress(i + 1, 4));
  EXPECT_EQ(lines[4], changed(4));
  EXPECT_EQ(lines[5]["result"]["added"], 4);
  EXPECT_EQ(lines[5]["result"]["failed"], 0);
  EXPECT_EQ(job_line(), "zonte-index: scan ok seen=4 added=4 changed=0 removed=0 failed=0");

  json s = status(2);
  EXPECT_EQ(s["meetings"], 4);
  EXPECT_EQ(s["events_read"], true);
  EXPECT_EQ(s["state"], "idle");
  EXPECT_EQ(s["last_scan"]["ok"], true);
  EXPECT_EQ(s["last_read_at"], s["last_scan"]["at"]);

  // An MP3 growing is no change; the job still ends with done == total.
  testing::append_file(events() / "weekly-sync_2025-02-03_090503" / "audio_them.mp3", "frames");
  send(3, "scan");
  lines = until_answer(3);
  ASSERT_EQ(lines.size(), 2u);
  // scan_events reports progress once per candidate and there are none here, so this single 0 of 0
  // comes from its caller. No "changed" follows, as no row changed.
  EXPECT_EQ(lines[0], progress(0, 0));
  EXPECT_EQ(lines[1]["result"]["unchanged"], 4);
  EXPECT_EQ(job_line(), "zonte-index: scan ok seen=4 added=0 changed=0 removed=0 failed=0");

  testing::append_file(events() / "weekly-sync_2025-02-03_090503" / "notes.txt", "[09:20:00] Ship it\n");
  send(4, "scan");
  lines = until_answer(4);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], progress(1, 1));
  // The number is how many meetings the index holds, not how many changed: one was rewritten, four
  // are there.
  EXPECT_EQ(lines[1], changed(4));
  EXPECT_EQ(lines[2]["result"]["changed"], 1);
  // Takes this scan's line off standard error so that later reads stay in step.
  job_line();

  // A rebuild is answered before it runs; a scan meanwhile is busy. Both lines go in one write:
  // sent apart, a test process that loses the processor between them can see a four-meeting
  // rebuild end before the scan arrives.
  ASSERT_TRUE(child_->write(json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "rebuild"}}.dump() + "\n" +
                            json{{"jsonrpc", "2.0"}, {"id", 6}, {"method", "scan"}}.dump() + "\n"));
  std::vector<json> all;
  bool busy = false;
  while (auto line = child_->out_line()) {
    all.push_back(json::parse(*line));
    if (all.back().value("id", json()) == 6) {
      EXPECT_EQ(all.back()["error"]["message"], "busy");
      busy = true;
      // The busy answer may land anywhere among the rebuild's lines. Taking it out leaves six in a
      // fixed order: the early answer, four progress lines and "changed".
      all.pop_back();
    }
    if (all.size() == 6 && busy) break;
  }
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], (json{{"id", 5}, {"jsonrpc", "2.0"}, {"result", {{"started", true}}}}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i) + 1], progress(i + 1, 4));
  EXPECT_EQ(all[5], changed(4));
  std::string rebuild_line;
  while (rebuild_line.rfind("zonte-index: rebuild", 0) != 0) rebuild_line = job_line();
  // All four count as added, not unchanged, because the rebuild emptied the stored fingerprints
  // first.
  EXPECT_EQ(rebuild_line, "zonte-index: rebuild ok seen=4 added=4 changed=0 removed=0 failed=0");
}

TEST_F(ScanProgram, MissingMeetingsFolderIsReportedAndTheStateGoesBackToIdle) {
  fs::rename(events(), dir_.path() / "gone");
  send(1, "scan");
  auto lines = until_answer(1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], progress(0, 0));
  EXPECT_EQ(lines[1]["error"], (json{{"code", -32002}, {"data", {{"reason", "missing"}}}, {"message", "events_unreadable"}}));
  EXPECT_EQ(child_->err_line(), "zonte-index: scan error events_unreadable reason=missing");
  const json s = status(2);
  EXPECT_EQ(s["state"], "idle");
  EXPECT_EQ(s["last_scan"]["reason"], "missing");
  // A scan stores its read time only at its end, so one that fails at the listing leaves none.
  EXPECT_EQ(s["last_read_at"], nullptr);
}

TEST_F(ScanProgram, DamagedIndexIsRecoveredAndWaitingReadsAnsweredInOrder) {
  send(1, "scan");
  until_answer(1);
  ASSERT_TRUE(testing::damage_meeting_tables(index_path()));
  ASSERT_TRUE(child_->send(R"({"jsonrpc":"2.0","id":10,"method":"list_meetings","params":{}})"));
  ASSERT_TRUE(child_->send(R"({"jsonrpc":"2.0","id":11,"method":"status"})"));
  ASSERT_TRUE(child_->send(R"({"jsonrpc":"2.0","id":12,"method":"list_meetings","params":{}})"));
  std::vector<json> answers;
  // Every output line counts as an answer, so a notification in between would also fail the test.
  while (answers.size() < 3) {
    auto line = child_->out_line();
    ASSERT_TRUE(line);
    answers.push_back(json::parse(*line));
  }
  EXPECT_EQ(answers[0]["id"], 10);
  EXPECT_EQ(answers[0]["error"]["message"], "unavailable");
  EXPECT_EQ(answers[1]["id"], 11);
  EXPECT_EQ(answers[1]["result"]["opened"], "damaged");
  EXPECT_EQ(answers[1]["result"]["meetings"], 0);
  EXPECT_EQ(answers[1]["result"]["state"], "idle");
  EXPECT_EQ(answers[2]["id"], 12);
  EXPECT_TRUE(answers[2].contains("result"));

  send(13, "scan");
  EXPECT_EQ(until_answer(13).back()["result"]["added"], 4);
}

// A word index whose records are damaged while every b-tree is sound: the start-up check does not
// decode the inverted index, so the file is kept; the first search meets the damage, is answered
// "unavailable", and the index is replaced; the next scan fills it again.
TEST_F(ScanProgram, FullTextDamageThatTheStartCheckLeavesIsRecoveredAtFirstUse) {
  send(1, "scan");
  until_answer(1);
  // The program must have exited before the test opens and alters the database itself.
  child_->close_input();
  ASSERT_EQ(child_->wait_exit(), 0);
  {
    auto db = open_database(index_path().string(), SQLITE_OPEN_READWRITE);
    // An UPDATE that matches no row still succeeds, so the row is checked first.
    ASSERT_TRUE(db);
    // Row 10 of the storage table is FTS5's structure record: which segments exist.
    ASSERT_EQ(query_count(db->get(), "SELECT count(*) FROM passages_word_data WHERE id = 10"), 1);
    ASSERT_TRUE(exec(db->get(), "UPDATE passages_word_data SET block = "
                                "x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF' WHERE id = 10"));
  }
  child_.emplace(std::vector<std::string>{"--events", events().string(), "--index", index_path().string()});
  ASSERT_EQ(child_->err_line(), "zonte-index: start opened=kept");

  ASSERT_TRUE(child_->send(R"({"jsonrpc":"2.0","id":20,"method":"search","params":{"q":"welcome"}})"));
  EXPECT_EQ(until_answer(20).back()["error"]["message"], "unavailable");
  // The failed search alone must have replaced the index: no scan has run since the restart.
  const json after = status(21);
  EXPECT_EQ(after["opened"], "damaged");
  EXPECT_EQ(after["meetings"], 0);

  send(22, "scan");
  EXPECT_EQ(until_answer(22).back()["result"]["added"], 4);
  ASSERT_TRUE(child_->send(R"({"jsonrpc":"2.0","id":23,"method":"search","params":{"q":"welcome"}})"));
  EXPECT_EQ(until_answer(23).back()["result"]["hit_count"], 1);
}

}  // namespace
}  // namespace zonte::index
