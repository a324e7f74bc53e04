// The index client against scripted child programs: restarts and back-off on an injected clock,
// stops of children that end or ignore the end of their input, and answer lines that are
// broken, huge or meant for someone else.

#include "apps/capture/index/index_client.h"
#include "apps/capture/index/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zonte::index {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

// Gives each test a client with its own folders, log and fake clock. Tests that measure real
// seconds pass a SteadyClock instead.
class IndexClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<IndexClient> start(const std::string& script_body, std::shared_ptr<Clock> clock = nullptr) {
    auto program = write_script(folders.root(), "child.sh", script_body);
    return start_program(program, std::move(clock));
  }
  std::shared_ptr<IndexClient> start_program(const std::filesystem::path& program, std::shared_ptr<Clock> clock = nullptr) {
    // Kept in the fixture as well as returned, so that TearDown can stop it even when an assertion
    // ends the test early.
    client = IndexClient::create(folders.config(program, clock ? clock : fake_clock, log));
    client->start_if_starting();
    return client;
  }
  void TearDown() override {
    if (client) {
      // The client's detached threads hold references to it, and the stream readers let go only
      // when their streams end, so the child has to be stopped before the release is awaited.
      client->stop_service();
      EXPECT_TRUE(wait_released(client));
    }
  }

  // Members are destroyed in reverse order, so the folders, the log and the clock outlive the
  // fixture's reference to the client.
  ClientFolders folders;
  LogRecorder log;
  std::shared_ptr<FakeClock> fake_clock = std::make_shared<FakeClock>();
  std::shared_ptr<IndexClient> client;
};

// An answering child: every request line is echoed to its error stream (so the log shows what
// was sent) and answered with a null result.
const std::string kEchoChild = std::string("while read -r line; do\n  printf '%s\\n' \"$line\" >&2\n  ") + kTakeId +
                               "  printf '{\"id\":%s,\"jsonrpc\":\"2.0\",\"result\":null}\\n' \"$id\"\ndone\n";

// The first start and three restarts make four children. The end of the fourth finds three
// attempts in the window and gives up, so there is no fourth pause.
TEST_F(IndexClientTest, ChildThatExitsAtOnceIsRestartedWithBackoffThenGivenUp) {
  start("exit 3\n");
  ASSERT_TRUE(log.wait_for("index: unavailable restarts=3"));
  EXPECT_EQ(log.own_lines(), (std::vector<std::string>{
                                 "started", "exited code=3", "restart n=1", "started", "exited code=3", "restart n=2",
                                 "started", "exited code=3", "restart n=3", "started", "exited code=3",
                                 "unavailable restarts=3"}));
  // Only the back-off pauses are expected here, not the short polls that wait for an exit.
  EXPECT_EQ(fake_clock->long_sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1s, 2s}));
  EXPECT_EQ(client->status(), ServiceStatus::GaveUp);
  // Refused by the status alone: no line is written and no time-out runs.
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), unavailable_error());
}

// Here no reader thread ever exists. The first failure starts the restart loop on its own thread,
// and the three later failures go round inside it, each using up one attempt.
TEST_F(IndexClientTest, ProgramThatCannotBeSpawnedIsTriedThreeMoreTimes) {
  start_program(folders.root() / "missing-zonte-index");
  ASSERT_TRUE(log.wait_for("index: unavailable restarts=3"));
  EXPECT_EQ(log.own_lines(), (std::vector<std::string>{"spawn_failed kind=NotFound", "restart n=1",
                                                       "spawn_failed kind=NotFound", "restart n=2",
                                                       "spawn_failed kind=NotFound", "restart n=3",
                                                       "spawn_failed kind=NotFound", "unavailable restarts=3"}));
  EXPECT_EQ(fake_clock->long_sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1s, 2s}));
}

TEST_F(IndexClientTest, RestartsOlderThanSixtySecondsNoLongerCount) {
  // The child ends after its first request; the request is failed with "restarting".
  start("read -r line\nexit 4\n");
  // Waiting for the next "started" line matters: it is logged after the status became Running, so
  // the following request is not refused before it reaches a child.
  auto end_child = [&](size_t starts_after) {
    EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), restarting_error());
    EXPECT_TRUE(log.wait_for("index: started", starts_after));
  };
  // The count includes the first start, so the second "started" line belongs to the first restart.
  end_child(2);                   // attempt at about 0 s
  fake_clock->advance(10s);
  end_child(3);                   // attempt at about 10 s
  fake_clock->advance(55s);
  // The attempts at 0 s and 10 s are checked at 65 s: 65 is past the window and 55 is not. One is
  // left, so this is again restart 2 with a pause of 1 s.
  end_child(4);                   // at 65 s the first attempt has left the window
  EXPECT_EQ(fake_clock->long_sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1s, 1s}));
  // Once at 10 s and once at 65 s; without the window the last would have been n=3.
  EXPECT_EQ(log.count("index: restart n=2"), 2u);
  EXPECT_EQ(log.count("index: exited code=4"), 3u);
}

// An attempt exactly 60 s old has left the window; one a moment younger still counts.
TEST_F(IndexClientTest, TheRestartWindowEndsAtExactlySixtySeconds) {
  // Both cases end the third child with two attempts on record. Whether the older one still counts
  // decides between the second pause, 1 s, and the third, 2 s.
  struct Case {
    std::chrono::nanoseconds third_end;  // since the first attempt
    std::chrono::nanoseconds third_backoff;
  };
  // At an age of 60 s the comparison with >= drops the first attempt, so k = 1 and the pause is 1
  // s. At 60 s less 1 ns both stay, so k = 2 and the pause is 2 s.
  for (const Case& c : {Case{60s, 1s}, Case{60s - 1ns, 2s}}) {
    // A new clock, log and client for each case, because the attempts are remembered in the client
    // and would leak into the next case.
    auto clock = std::make_shared<FakeClock>(10ms, true);
    LogRecorder own_log;
    auto child = write_script(folders.root(), "ends.sh", "read -r line\nexit 4\n");
    auto ending = IndexClient::create(folders.config(child, clock, own_log));
    ending->start_if_starting();
    auto end_child = [&](size_t starts_after) {
      EXPECT_EQ(ending->send_request("status", std::nullopt, 5s).error(), restarting_error());
      EXPECT_TRUE(own_log.wait_for("index: started", starts_after));
    };
    end_child(2);  // the first attempt, at 0 s
    clock->advance(10s);
    end_child(3);  // the second, at 10 s
    // The clock was already moved on by 10 s, so only the rest is added: 60 s - 10 s = 50 s for
    // the first case.
    clock->advance(c.third_end - 10s);
    end_child(4);
    EXPECT_EQ(clock->long_sleeps(), (std::vector<std::chrono::nanoseconds>{500ms, 1s, c.third_backoff}))
        << c.third_end.count();
    // This client is not the fixture's, so TearDown does not stop it. It has to be finished before
    // own_log goes out of scope.
    ending->stop_service();
    EXPECT_TRUE(wait_released(ending));
  }
}

TEST_F(IndexClientTest, StopOfAChildThatEndsWithItsInput) {
  // cat reads until its input is closed and then ends by itself, which is the polite way of
  // stopping. The real clock is used because the test checks the measured time.
  start_program(write_script(folders.root(), "child.sh", "cat >/dev/null\n"), std::make_shared<SteadyClock>());
  client->stop_service();
  auto line = log.first_with_prefix("index: stopped ms=");
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(line.ends_with(" killed=false")) << line;
  // "index: stopped ms=" is 18 characters long, so the number starts there, and stoi stops at the
  // space before "killed".
  EXPECT_LT(std::stoi(line.substr(18)), 2000) << line;
  client->stop_service();  // the second stop does nothing
  EXPECT_EQ(log.count(line), 1u);
  // The refusal comes from the Stopped status, which only resume_after_failed_install can leave
  // again.
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), unavailable_error());
}

TEST_F(IndexClientTest, ChildThatIgnoresTheEndOfItsInputIsKilledAfterTwoSeconds) {
  // sleep never looks at its input, so closing it has no effect. With exec the sleep is itself the
  // child, and the kill reaches it instead of a shell that waits for it.
  start_program(write_script(folders.root(), "child.sh", "exec sleep 60\n"), std::make_shared<SteadyClock>());
  // A call waiting when the stop comes is told "unavailable".
  auto waiting = std::async(std::launch::async, [&] { return client->send_request("search", json::object(), 30s); });
  // Gives the other thread time to register its call; a call made after the stop would be refused
  // by the status and prove nothing about waiting ones.
  std::this_thread::sleep_for(200ms);
  client->stop_service();
  EXPECT_EQ(waiting.get().error(), unavailable_error());
  auto line = log.first_with_prefix("index: stopped ms=");
  ASSERT_FALSE(line.empty());
  EXPECT_TRUE(line.ends_with(" killed=true")) << line;
  const int ms = std::stoi(line.substr(18));
  // The client waits 2 s for a willing end before it kills. The upper bound leaves room for the
  // kill to take effect and for a slow machine.
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 3500);
  // The killed child was seen to exit within the extra second.
  EXPECT_EQ(log.count("index: not_gone"), 0u);
}

TEST_F(IndexClientTest, HalfAnAnswerLineAndTheEndFailTheCallWithRestarting) {
  // The text carries the id of the waiting call but no line feed, so the reader treats it as the
  // end of output. Taking it for an answer would mean parsing cut JSON.
  start(std::string("read -r line\nprintf '{\"id\":1,\"jsonrpc\":\"2.0\",\"res'\nexit 0\n"));
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), restarting_error());
  EXPECT_EQ(log.count("index: bad_line"), 0u);  // the half line is dropped unread
}

// Both answers are real megabytes through a pipe while the time-out runs on the fake clock, so the
// calls get a generous 300 s.
TEST_F(IndexClientTest, AnswerLineOverTheLimitFailsItsCallAtOnceAndReadingGoesOn) {
  const std::string head = R"({"id":2,"jsonrpc":"2.0","result":")";
  // The 2 stands for the closing quote and brace. The head has 34 bytes, so the fill is 16842752 -
  // 34 - 2 = 16842716.
  const size_t fill = kMaxAnswerLine - head.size() - 2;  // the line is exactly the limit
  // The first answer puts as many letters as the whole limit into its string, so with its head and
  // end it is certainly over. The second has the same shape but uses the computed fill.
  start("read -r line\n"
        "printf '{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"'; head -c " + std::to_string(kMaxAnswerLine) +
        " /dev/zero | tr '\\0' a; printf '\"}\\n'\n"
        "read -r line\n"
        "printf '%s' '" + head + "'; head -c " + std::to_string(fill) + " /dev/zero | tr '\\0' b; printf '\"}\\n'\n"
        "cat >/dev/null\n");
  // Too long: the call learns it at once (not after its time-out).
  EXPECT_EQ(client->send_request("search", json::object(), 300s).error(), internal_error());
  // The kept beginning of the line still held {"id":1, which is how the client found the call to
  // fail.
  EXPECT_EQ(log.count("index: answer_too_large"), 1u);
  EXPECT_EQ(log.count("index: timeout method=search"), 0u);
  // Exactly at the limit: parsed and answered.
  auto answer = client->send_request("search", json::object(), 300s);
  // Also shows that the rest of the overlong line was skipped: leftovers would have spoiled the
  // start of this one.
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->get<std::string>().size(), fill);
}

// The child sends all its lines after one request, in a fixed order. The real answer comes last
// but one, so the stray lines before it have been handled by the time the call returns.
TEST_F(IndexClientTest, LinesThatAreNotAnswersToTheCallAreLoggedAndDropped) {
  std::vector<std::pair<std::string, json>> notes;
  // The handler runs on the reader thread while the test reads the list on its own.
  std::mutex notes_mutex;
  auto program = write_script(folders.root(), "child.sh",
                              "read -r line\n"
                              "printf '%s\\n' "
                              "'{\"id\":1001,\"jsonrpc\":\"2.0\",\"result\":0}' "
                              "'{\"id\":1.0,\"jsonrpc\":\"2.0\",\"result\":0}' "
                              "'{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\":0}' "
                              "'{\"id\":-1,\"jsonrpc\":\"2.0\",\"result\":0}' "
                              "'[]' '{}' '' 'not json' '{\"method\":5}' "
                              "'{\"id\":null,\"jsonrpc\":\"2.0\",\"method\":\"progress\",\"params\":{\"done\":1,\"total\":2}}' "
                              "'{\"jsonrpc\":\"2.0\",\"method\":\"changed\"}' "
                              "'{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"ok\":true}}' "
                              "'{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"again\"}'\n"
                              "cat >/dev/null\n");
  auto config = folders.config(program, fake_clock, log);
  config.on_notification = [&](const std::string& method, const json& params) {
    std::lock_guard lock(notes_mutex);
    notes.emplace_back(method, params);
  };
  // Built by hand rather than through start_program, because the handler must be in the
  // configuration before the client copies it into a const member.
  client = IndexClient::create(std::move(config));
  client->start_if_starting();
  auto answer = client->send_request("status", std::nullopt, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (json{{"ok", true}}));
  // The ids 1.0, "1" and -1 are not whole numbers of 0 or more, so they must not match call 1. The
  // second answer to 1 finds its call already answered or gone.
  ASSERT_TRUE(log.wait_for("index: answer_unmatched", 5));  // 1001, 1.0, "1", -1 and the second 1
  EXPECT_EQ(log.count("index: bad_line"), 5u);               // [], {}, empty, not json, method 5
  // The notifications came before the answer on the same thread, so they are already in the list
  // and need no further wait.
  std::lock_guard lock(notes_mutex);
  // A null id counts as no id, which makes the "progress" line a notification. "changed" has no
  // params, and the handler gets a JSON null.
  EXPECT_EQ(notes, (std::vector<std::pair<std::string, json>>{{"progress", json{{"done", 1}, {"total", 2}}},
                                                              {"changed", json()}}));
}

TEST_F(IndexClientTest, NoNotificationReachesTheHandlerOnceClosed) {
  // A child that reports progress without pause, and a handler as slow as a real emit can be.
  auto program = write_script(folders.root(), "child.sh",
                              "while :; do\n"
                              "  printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"method\":\"progress\",\"params\":{\"done\":1,\"total\":2}}'\n"
                              "  sleep 0.005\n"
                              "done\n");
  std::atomic<int> delivered{0};
  // True only while the handler runs, so the test can see whether close_notifications returned in
  // the middle of a delivery.
  std::atomic<bool> inside{false};
  auto config = folders.config(program, fake_clock, log);
  config.on_notification = [&](const std::string&, const json&) {
    inside = true;
    std::this_thread::sleep_for(20ms);
    ++delivered;
    inside = false;
  };
  client = IndexClient::create(std::move(config));
  client->start_if_starting();
  // Real time, since the child and the handler both sleep for real; the limit keeps a broken
  // delivery from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (delivered < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_GE(delivered.load(), 3);

  client->close_notifications();
  EXPECT_FALSE(inside.load());  // a delivery under way has finished
  // Read after the close: a delivery that was under way may still have raised the count while the
  // close was waiting.
  const int at_close = delivered.load();
  std::this_thread::sleep_for(200ms);  // the child still writes; its lines are read and dropped
  EXPECT_EQ(delivered.load(), at_close);
  EXPECT_FALSE(inside.load());
}

TEST_F(IndexClientTest, RequestLinesAreCompactSortedAndBoundedAndIdsAreNeverReused) {
  start(kEchoChild);
  // Takes id 1, the first a client gives out; the numbers in the lines below depend on the order
  // of these calls.
  ASSERT_TRUE(client->send_request("status", std::nullopt, 5s));
  // The members are given as z, a, m and must be sent as a, m, z, with the é written as itself and
  // not as an escape.
  ASSERT_TRUE(client->send_request("list_meetings", json{{"z", 1}, {"a", {1, 2}}, {"m", "é"}}, 5s));
  ASSERT_TRUE(log.wait_for(R"({"id":1,"jsonrpc":"2.0","method":"status"})"));
  ASSERT_TRUE(log.wait_for(R"({"id":2,"jsonrpc":"2.0","method":"list_meetings","params":{"a":[1,2],"m":"é","z":1}})"))
      << ::testing::PrintToString(log.lines());

  // A line of exactly 65,536 bytes with its line feed is written; one byte more is refused and
  // its id goes to the next request.
  const std::string head = R"({"id":3,"jsonrpc":"2.0","method":"search","params":{"q":")";
  // The head is 57 bytes long, so there is room for 65536 - 57 - 4 = 65475 letters.
  const std::string fits(kMaxRequestLine - head.size() - 4, 'x');  // "}} and the line feed
  auto long_answer = client->send_request("search", json{{"q", fits}}, 5s);
  // The answer is the proof that the line arrived whole. The log could not show it, because error
  // lines are cut to 1,000 bytes.
  ASSERT_TRUE(long_answer) << long_answer.error().message << ::testing::PrintToString(log.own_lines());
  // One letter more makes 65,537 bytes. The refusal comes before the id is used up and before
  // anything is written, so the child never sees this request.
  EXPECT_EQ(client->send_request("search", json{{"q", fits + "x"}}, 5s).error(), request_too_large_error());
  ASSERT_TRUE(client->send_request("status", std::nullopt, 5s));
  ASSERT_TRUE(log.wait_for(R"({"id":4,"jsonrpc":"2.0","method":"status"})"));
}

TEST_F(IndexClientTest, CallWithoutAnswerTimesOutAndItsLateAnswerIsUnmatched) {
  // Answers nothing to the first request; answers both with the second.
  start("read -r line\nread -r line\n"
        "printf '%s\\n' '{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":1}' '{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":2}'\n"
        "cat >/dev/null\n",
        std::make_shared<FakeClock>(1ms));
  // Giving up removes the call from the pending ones, so the answer to id 1 below has nobody
  // waiting for it.
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), timeout_error());
  EXPECT_EQ(log.count("index: timeout method=status"), 1u);
  // The late answer to 1 is read first and must not be handed to this call, which has id 2 and
  // gets the value 2.
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s), json(2));
  EXPECT_TRUE(log.wait_for("index: answer_unmatched"));
}

TEST_F(IndexClientTest, ChildWhoseIndexIsUnavailableForGoodIsRestarted) {
  // Every status request is answered with the state "unavailable", and anything else with an
  // "unavailable" error. The first is final for a child, the second only makes the client ask for
  // the status.
  start(std::string("while read -r line; do\n  ") + kTakeId +
        "  case \"$line\" in\n"
        "  *'\"method\":\"status\"'*) printf '{\"id\":%s,\"jsonrpc\":\"2.0\",\"result\":{\"state\":\"unavailable\"}}\\n' \"$id\" ;;\n"
        "  *) printf '{\"error\":{\"code\":-32005,\"message\":\"unavailable\"},\"id\":%s,\"jsonrpc\":\"2.0\"}\\n' \"$id\" ;;\n"
        "  esac\ndone\n");
  // The read's own answer passes through; the client then asks for the status, finds the index
  // unusable for good and replaces the child.
  EXPECT_EQ(client->send_request("search", json::object(), 5s).error(), unavailable_error());
  // The search error starts a probe, the probe's status answer gets the child killed, and the end
  // of its output leads to the second start.
  ASSERT_TRUE(log.wait_for("index: started", 2));
  EXPECT_EQ(log.count("index: child_unavailable"), 1u);
  EXPECT_EQ(log.count("index: restart n=1"), 1u);
  // A status asked by the page is answered unchanged, and that child is replaced too.
  ASSERT_TRUE(wait_until([&] { return client->status() == ServiceStatus::Running; }));
  // The answer is stored before the child is killed, and the end of output only fails calls that
  // have no outcome yet, so the caller still gets what the child said.
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s), (json{{"state", "unavailable"}}));
  ASSERT_TRUE(log.wait_for("index: started", 3));
}

TEST_F(IndexClientTest, ChildThatRecoversFromAnUnavailableAnswerIsKept) {
  // Differs from the child that is replaced only in its status answer, "idle", and in echoing its
  // requests so that the probe can be seen in the log.
  start(std::string("while read -r line; do\n  printf '%s\\n' \"$line\" >&2\n  ") + kTakeId +
        "  case \"$line\" in\n"
        "  *'\"method\":\"status\"'*) printf '{\"id\":%s,\"jsonrpc\":\"2.0\",\"result\":{\"state\":\"idle\"}}\\n' \"$id\" ;;\n"
        "  *) printf '{\"error\":{\"code\":-32005,\"message\":\"unavailable\"},\"id\":%s,\"jsonrpc\":\"2.0\"}\\n' \"$id\" ;;\n"
        "  esac\ndone\n");
  EXPECT_EQ(client->send_request("search", json::object(), 5s).error(), unavailable_error());
  // The probe runs on its own thread and may not have begun when the search returns, so its
  // request is awaited first. The three references then allowed are the test's own and those of
  // the two stream threads.
  ASSERT_TRUE(log.wait_for(R"({"id":2,"jsonrpc":"2.0","method":"status"})"));
  // Once the probe has its answer, the next status request gets the next id from the same child.
  ASSERT_TRUE(wait_until([&] { return client.use_count() <= 3; }));
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s), (json{{"state", "idle"}}));
  // One start in all: an "unavailable" error alone does not cost the child its life.
  EXPECT_EQ(log.count("index: started"), 1u);
  EXPECT_EQ(log.count("index: child_unavailable"), 0u);
}

TEST_F(IndexClientTest, SwitchOffStopsDeletesAndSwitchOnStartsAgain) {
  start(kEchoChild);
  // Three of the six names the client tries. The missing ones must neither count as deleted nor
  // make the call fail.
  for (auto name : {"meetings.sqlite", "meetings.sqlite-wal", "vectors.sqlite"}) {
    std::ofstream(folders.root() / "index" / name) << "x";
  }
  ASSERT_TRUE(client->switch_off());
  EXPECT_EQ(client->status(), ServiceStatus::Off);
  EXPECT_TRUE(std::filesystem::is_empty(folders.root() / "index"));
  EXPECT_EQ(client->send_request("status", std::nullopt, 5s).error(), off_error());
  // Again: no child to stop, the files are deleted again (none left).
  ASSERT_TRUE(client->switch_off());
  auto own = log.own_lines();
  // The last five lines are three from the first switch-off and two from the second, which had no
  // child and so logged no "stopped" line.
  std::vector<std::string> tail(own.end() - 5, own.end());
  ASSERT_TRUE(tail[0].starts_with("stopped ms=")) << tail[0];
  EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()),
            (std::vector<std::string>{"switched_off", "deleted n=3", "switched_off", "deleted n=0"}));

  client->switch_on();
  // The spawn happens inside switch_on, so the status can be checked without waiting.
  EXPECT_EQ(client->status(), ServiceStatus::Running);
  // Comes after "started", because it is logged once the spawn has been tried.
  EXPECT_EQ(log.own_lines().back(), "switched_on");
  client->switch_on();  // only from Off
  EXPECT_EQ(log.count("index: switched_on"), 1u);
  EXPECT_TRUE(client->send_request("status", std::nullopt, 5s));

  client->stop_service();
  // Stopped is not left by the switch, so the call is refused and the status stays as it was.
  EXPECT_EQ(client->switch_off().error(), unavailable_error());
  EXPECT_EQ(client->status(), ServiceStatus::Stopped);
}

TEST_F(IndexClientTest, DeleteFailureNamesTheFirstFileAndStillRemovesTheOthers) {
  // Never started, so the program need not exist; deleting does not depend on the status.
  client = IndexClient::create(folders.config(folders.root() / "unused", fake_clock, log));
  std::ofstream(folders.root() / "index" / "meetings.sqlite") << "x";
  // A directory with a file's name cannot be unlinked, which gives a failure that does not depend
  // on the user's rights.
  std::filesystem::create_directories(folders.root() / "index" / "meetings.sqlite-shm" / "inside");
  // A second failure later in the list, to show that the first one is reported and not the last.
  std::filesystem::create_directories(folders.root() / "index" / "vectors.sqlite-wal" / "inside");
  std::ofstream(folders.root() / "index" / "vectors.sqlite") << "x";
  auto deleted = client->delete_index_files();
  ASSERT_FALSE(deleted);
  EXPECT_EQ(to_json(deleted.error()),
            (json{{"code", -32011}, {"message", "delete_failed"}, {"data", {{"file", "meetings.sqlite-shm"}, {"kind", "IsADirectory"}}}}));
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "index" / "meetings.sqlite"));
  // This name is tried after the first failure, so its absence shows that the loop went on.
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "index" / "vectors.sqlite"));
  // A failure logs one line only; no "deleted" count appears although two files were removed.
  EXPECT_EQ(log.own_lines(), (std::vector<std::string>{"delete_failed kind=IsADirectory"}));
}

TEST_F(IndexClientTest, FailedUpdateInstallPutsTheServiceBackAsItWas) {
  start(kEchoChild);
  // The argument is evaluated first, so this is a pause followed at once by the resume. The old
  // reader may notice its end only after the new child runs, and must then do nothing.
  client->resume_after_failed_install(client->pause_for_install());
  EXPECT_EQ(client->status(), ServiceStatus::Running);
  auto own = log.own_lines();
  ASSERT_GE(own.size(), 3u);
  EXPECT_TRUE(own[own.size() - 3].starts_with("stopped ms=")) << own[own.size() - 3];
  EXPECT_EQ(own[own.size() - 2], "started");
  EXPECT_EQ(own.back(), "resumed");

  ASSERT_TRUE(client->switch_off());
  // From Off there is no child to stop. Resuming must put Off back without spawning anything.
  client->resume_after_failed_install(client->pause_for_install());
  EXPECT_EQ(client->status(), ServiceStatus::Off);

  client->pause_for_install();  // a successful install leaves it stopped
  EXPECT_EQ(client->status(), ServiceStatus::Stopped);
}

TEST(IndexAnswers, ParseAnswerTakesResultFirstAndRefusesUnusableErrors) {
  // A null result is a success, and a result beats an error beside it. Usable errors keep their
  // code and message, and a null "data" stays apart from none. The remaining cases give the
  // internal error: a code that is text, a fraction, or 9223372036854775808, one more than a
  // signed 64-bit number holds; a message that is a number; and an answer with neither result nor
  // error.
  const std::vector<std::pair<json, std::expected<json, IndexError>>> cases = {
      {json{{"id", 3}, {"result", nullptr}}, json(nullptr)},
      {json{{"id", 3}, {"result", 1}, {"error", {{"code", -1}, {"message", "x"}}}}, json(1)},
      {json{{"error", {{"code", -32004}, {"message", "busy"}}}}, std::unexpected(index_error(-32004, "busy"))},
      {json{{"error", {{"code", -32002}, {"message", "events_unreadable"}, {"data", nullptr}}}},
       std::unexpected(IndexError{-32002, "events_unreadable", json(nullptr)})},
      {json{{"error", {{"code", "-1"}, {"message", "x"}}}}, std::unexpected(internal_error())},
      {json{{"error", {{"code", -1.5}, {"message", "x"}}}}, std::unexpected(internal_error())},
      {json::parse(R"({"error":{"code":9223372036854775808,"message":"x"}})"), std::unexpected(internal_error())},
      {json{{"error", {{"code", -1}, {"message", 7}}}}, std::unexpected(internal_error())},
      {json{{"id", 3}}, std::unexpected(internal_error())},
  };
  for (const auto& [answer, expected] : cases) EXPECT_EQ(parse_answer(answer), expected) << answer.dump();
}

}  // namespace
}  // namespace zonte::index
