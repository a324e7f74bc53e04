// The main page's index commands end to end against the real zonte-index child under
// supervision: set-up, status, scan with progress to the window "main", list, search and meeting
// answers passed through unchanged, switch off (files deleted) and on, and the stop at quit.

#include "apps/capture/index/commands.h"
#include "apps/capture/index/index_settings.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/index/test_support.h"
#include "index/test_child.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::index {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

// Serves both as the folder name on disk and as the id the program is expected to report for that
// folder.
constexpr const char* kMeeting = "weekly-sync_2025-02-03_090503";

// Blocks the test thread until the command finishes on the app's runtime. An exception thrown
// inside the coroutine comes out of get() here.
IndexAnswer run(App& app, asio::awaitable<IndexAnswer> command) {
  return asio::co_spawn(app.runtime(), std::move(command), asio::use_future).get();
}

// Lays out one recorded meeting. The word roadmap stands in a single transcript line, which is why
// the search below expects one hit. Each stream is a temporary, so its file is closed and complete
// before the function returns.
void write_meeting(const std::filesystem::path& events) {
  auto folder = events / kMeeting;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "meeting.json") << R"({"name": "Weekly Sync", "startedAt": "2025-02-03T08:05:03Z", "durationSeconds": 600})";
  std::ofstream(folder / "transcript.txt") << "[09:05:07] We agreed on the roadmap\n[09:05:09] The budget is fine\n";
}

// Gives each test a fake app with one meeting on disk and a log recorder. Set-up of the index is
// left to the test body, because some tests must first change the folders or the stored switch.
class IndexProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<IndexState>());
    std::filesystem::create_directories(app.folders().program_dir);
    // The link target is made absolute because a relative one would be resolved from program_dir,
    // not from the test's working directory.
    std::filesystem::create_symlink(std::filesystem::absolute(index::testing::program_path()),
                                    app.folders().program_dir / "zonte-index");
    write_meeting(app.folders().documents / "Zonte" / "events");
  }
  void TearDown() override {
    stop_index_service(app);
    // The service is stopped first, then the state's reference is replaced, so that the wait for
    // the client's release can succeed before app and log are destroyed.
    if (auto client = current_index_client(app)) {
      app.states().manage(std::make_shared<IndexState>());  // drop the state's reference
      EXPECT_TRUE(wait_released(client));
    }
  }
  void set_up_index() {
    IndexSetupOptions options;
    options.log_sink = log.sink();
    // Both sinks feed the same recorder, so a test that compares the whole log also sees set-up
    // failures.
    options.setup_error_sink = log.sink();
    setup_index(app, std::move(options));
  }
  std::filesystem::path index_folder() const { return app.folders().app_data / "index"; }

  FakeApp app;
  LogRecorder log;
};

TEST_F(IndexProgramTest, MainPageCommandsWorkEndToEnd) {
  set_up_index();
  // Waiting for the child's own start line makes sure it has opened its index before the folder
  // and the answers are checked.
  ASSERT_TRUE(log.wait_for("zonte-index: start opened=created"));
  EXPECT_EQ(std::filesystem::status(index_folder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  auto status = run(app, index_status(app, "main"));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->at("state"), "idle");
  // The same command that just succeeded for main is refused for another window.
  EXPECT_EQ(run(app, index_status(app, "panel")).error(), wrong_window_error());

  auto scanned = run(app, index_scan(app, "main"));
  ASSERT_TRUE(scanned) << scanned.error().message;
  auto progress = app.emits_named("index:progress");
  ASSERT_FALSE(progress.empty());
  // With one meeting on disk, the last event must report one of one.
  EXPECT_EQ(progress.back().payload, (json{{"done", 1}, {"total", 1}}));
  for (auto& event : progress) EXPECT_EQ(event.target.window, std::optional<std::string>("main"));

  auto listed = run(app, index_list(app, "main", json::object()));
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->at("total"), 1);
  EXPECT_EQ(listed->at("meetings").at(0).at("id"), kMeeting);
  // Absent parameters must give the same answer as an empty object.
  EXPECT_EQ(run(app, index_list(app, "main", std::nullopt)), listed);
  const json search_params = {{"q", "roadmap"}};
  auto found = run(app, index_search(app, "main", search_params));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->at("hits").size(), 1u);
  auto meeting = run(app, index_meeting(app, "main", json{{"id", kMeeting}}));
  ASSERT_TRUE(meeting) << meeting.error().message;
  // The code -32003 is not among the constants in index_error.h, so this error can only match if
  // the child's answer was passed on.
  auto missing = run(app, index_meeting(app, "main", json{{"id", "no-such-meeting"}}));
  EXPECT_EQ(missing.error(), index_error(-32003, "not_found"));  // the program's own word, unchanged

  auto settings = run(app, index_settings_get(app, "main"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->at("enabled"), true);
  EXPECT_EQ(settings->at("folder"), index_folder().string());
  EXPECT_TRUE(settings->at("bytes").is_number_unsigned());

  // Off: stored, the program stopped, its files deleted.
  auto off = run(app, index_settings_set(app, "main", false));
  ASSERT_TRUE(off);
  // Comparing the whole object also catches extra members; bytes is null while the index is off
  // and an unsigned number while it is on.
  EXPECT_EQ(*off, (json{{"enabled", false}, {"folder", index_folder().string()}, {"bytes", nullptr}}));
  EXPECT_FALSE(load_index_enabled(app));
  EXPECT_FALSE(std::filesystem::exists(index_folder() / "meetings.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(index_folder() / "vectors.sqlite"));
  // A switched-off index answers with its own error, distinct from the unavailable one expected
  // after the stop at quit.
  EXPECT_EQ(run(app, index_search(app, "main", search_params)).error(), off_error());
  EXPECT_TRUE(log.wait_for("index: switched_off"));

  // On again: a fresh program answers.
  auto on = run(app, index_settings_set(app, "main", true));
  ASSERT_TRUE(on);
  EXPECT_EQ(on->at("enabled"), true);
  EXPECT_TRUE(on->at("bytes").is_number_unsigned()) << on->dump();
  EXPECT_TRUE(load_index_enabled(app));
  // Switching off deleted the index files, so a new scan is needed before the search can find the
  // meeting again.
  ASSERT_TRUE(run(app, index_scan(app, "main")));
  // found is overwritten on purpose: the comparison with the direct child below must use the
  // answer from the rebuilt index.
  found = run(app, index_search(app, "main", search_params));
  ASSERT_TRUE(found);

  // Quit: the program ends with its input, well within the bounds.
  stop_index_service(app);
  // The milliseconds vary from run to run, so only the start and the end of the line are checked.
  auto stopped = log.first_with_prefix("index: stopped ms=");
  ASSERT_FALSE(stopped.empty());
  EXPECT_TRUE(stopped.ends_with(" killed=false")) << stopped;
  EXPECT_EQ(run(app, index_status(app, "main")).error(), unavailable_error());

  // What the page got is what the program itself answers to the same request.
  index::testing::Child direct({"--events", (app.folders().documents / "Zonte" / "events").string(), "--index",
                                (index_folder() / "meetings.sqlite").string()});
  // This child runs after the service has stopped and is sent no scan, so its answer comes from
  // the index file left on disk. dump() without an indent keeps the request on one line.
  ASSERT_TRUE(direct.send(json{{"id", 1}, {"jsonrpc", "2.0"}, {"method", "search"}, {"params", search_params}}.dump()));
  auto line = direct.out_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(json::parse(*line).at("result"), *found);
  // Closing the input is the only signal to end that the child gets here, and it must then exit
  // with 0.
  direct.close_input();
  EXPECT_EQ(direct.wait_exit(), 0);
}

TEST_F(IndexProgramTest, IndexSwitchedOffAtStartDeletesItsFilesAndStartsNothing) {
  // save_index_settings returns the failure text, so an empty result means the switch was stored.
  ASSERT_FALSE(save_index_settings(app, false));
  std::filesystem::create_directories(index_folder());
  std::ofstream(index_folder() / "meetings.sqlite") << "old";
  set_up_index();
  // Only meetings.sqlite was created, hence n=1. The exact list also rules out a line about a
  // started program.
  EXPECT_EQ(log.own_lines(), (std::vector<std::string>{"off", "deleted n=1"}));
  EXPECT_EQ(run(app, index_status(app, "main")).error(), off_error());
  auto settings = run(app, index_settings_get(app, "main"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, (json{{"enabled", false}, {"folder", index_folder().string()}, {"bytes", nullptr}}));
}

// Without folders the set-up logs one line and leaves the commands unavailable, not switched off.
TEST_F(IndexProgramTest, SetUpWithoutFoldersGivesUpAndTouchesNothing) {
  app.forget_folders();
  set_up_index();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"index: no_paths"});
  EXPECT_EQ(run(app, index_status(app, "main")).error(), unavailable_error());
}

TEST_F(IndexProgramTest, SetUpThatCannotCreateTheIndexFolderGivesUp) {
  std::filesystem::create_directories(app.folders().app_data.parent_path());
  // A regular file in place of app_data makes creating the index folder beneath it fail with
  // NotADirectory. The parent is created first because a stream does not create directories.
  std::ofstream(app.folders().app_data) << "a file where the folder should be";
  set_up_index();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"index: index_dir_failed kind=NotADirectory"});
  EXPECT_EQ(run(app, index_scan(app, "main")).error(), unavailable_error());
}

// IndexState accepts a client only once, so the second set-up must leave the same pointer in place
// and log no second start.
TEST_F(IndexProgramTest, SecondSetUpKeepsTheFirstClient) {
  set_up_index();
  auto first = current_index_client(app);
  set_up_index();
  EXPECT_EQ(current_index_client(app), first);
  EXPECT_EQ(log.count("index: started"), 1u);
}

}  // namespace
}  // namespace zonte::index
