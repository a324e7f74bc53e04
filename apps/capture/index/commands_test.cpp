// The index commands' own decisions (caller, client, params kind, what is sent), the stored
// on/off switch, the index folder command and the "progress" forwarding.

#include "apps/capture/index/commands.h"
#include "apps/capture/index/index_settings.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/index/test_support.h"
#include "platform/core/atomic_write.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::index {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;

// Blocks the test's thread until the command has ended, so the app's runtime has to be driven by
// other threads. An exception that escaped the command would be rethrown by get().
IndexAnswer run(App& app, asio::awaitable<IndexAnswer> command) {
  return asio::co_spawn(app.runtime(), std::move(command), asio::use_future).get();
}

// Echoes each request line to its error stream and answers it with {"echo": true}.
const std::string kEchoChild = std::string("while read -r line; do\n  printf '%s\\n' \"$line\" >&2\n  ") + kTakeId +
                               "  printf '{\"id\":%s,\"jsonrpc\":\"2.0\",\"result\":{\"echo\":true}}\\n' \"$id\"\ndone\n";

class IndexCommandsTest : public ::testing::Test {
 protected:
  // Starts a real child process running the echo script, so these tests cover the whole path from
  // call_index to the service's input and back.
  void SetUp() override {
    client = IndexClient::create(
        folders.config(write_script(folders.root(), "child.sh", kEchoChild), std::make_shared<SteadyClock>(), log));
    client->start_if_starting();
  }
  // Waits for the client to be released while the log and folders it was configured with still
  // exist.
  void TearDown() override {
    client->stop_service();
    EXPECT_TRUE(wait_released(client));
  }
  // The request lines the child received, in order.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (auto& line : log.lines()) {
      // The child's error stream ends up in the log together with the client's own messages. Only
      // the echoed requests start with a brace, which is how they are told apart.
      if (line.starts_with("{")) out.push_back(line);
    }
    return out;
  }

  ClientFolders folders;
  LogRecorder log;
  // Declared last so that it is destroyed first, before the log and the folders.
  std::shared_ptr<IndexClient> client;
};

TEST_F(IndexCommandsTest, ParamsOfAKindTheMethodTakesAreSentAndOthersRefused) {
  const json echo = {{"echo", true}};
  const json object = {{"q", "x"}};
  struct Case {
    IndexMethod method;
    std::optional<json> params;
    // True when the request must reach the child; false expects invalid_params and no line sent.
    bool sent;
  };
  const std::vector<Case> cases = {
      {IndexMethod::status, std::nullopt, true},       {IndexMethod::status, json::object(), false},
      {IndexMethod::scan, std::nullopt, true},         {IndexMethod::rebuild, json(nullptr), false},
      {IndexMethod::list_meetings, std::nullopt, true}, {IndexMethod::list_meetings, json::object(), true},
      {IndexMethod::list_meetings, json::array(), false}, {IndexMethod::list_meetings, json("x"), false},
      {IndexMethod::search, object, true},             {IndexMethod::search, json(nullptr), false},
      {IndexMethod::search, std::nullopt, false},      {IndexMethod::get_meeting, json(7), false},
      {IndexMethod::read_lines, object, true},         {IndexMethod::read_lines, json(true), false},
  };
  std::vector<std::string> expected_lines;
  // Ids start at 1 and only sent requests use one up. Six of the cases are sent, so the child must
  // see ids 1 to 6 without a gap, and a refused call that took an id would show up here.
  std::uint64_t id = 1;
  for (const auto& c : cases) {
    auto answer = call_index(client, "main", c.method, c.params);
    if (c.sent) {
      EXPECT_EQ(answer, echo) << method_name(c.method);
      // nlohmann::json keeps object keys sorted, so dump() gives one fixed text, such as
      // {"id":1,"jsonrpc":"2.0","method":"status"} for the first case. Absent params leave the key
      // out, while an empty object is sent as "params":{}.
      json line = {{"id", id++}, {"jsonrpc", "2.0"}, {"method", method_name(c.method)}};
      if (c.params) line["params"] = *c.params;
      expected_lines.push_back(line.dump());
    } else {
      EXPECT_EQ(answer.error(), invalid_params_error()) << method_name(c.method);
    }
  }
  // The echo travels by the error stream, apart from the answers, so the last line may arrive
  // after its answer. The count is waited for first, then text and order are compared.
  ASSERT_TRUE(wait_until([&] { return sent().size() == expected_lines.size(); }));
  EXPECT_EQ(sent(), expected_lines);
}

TEST_F(IndexCommandsTest, OnlyTheMainWindowMayCallAndNothingIsSentForOthers) {
  // Near misses in case and trailing space, and the empty label, show that the comparison is
  // exact.
  for (std::string_view label : {"panel", "Main", "", "main "}) {
    EXPECT_EQ(call_index(client, label, IndexMethod::status, std::nullopt).error(), wrong_window_error()) << label;
    EXPECT_EQ(index_settings_status(client, label).error(), wrong_window_error()) << label;
  }
  FakeApp app;
  EXPECT_EQ(set_index_enabled(client, "panel", false, app).error(), wrong_window_error());
  EXPECT_EQ(open_index_folder(app, "panel", client).error(), wrong_window_error());
  // No file and a service still running show that the refusal came before both the save and the
  // switch.
  EXPECT_FALSE(std::filesystem::exists(app.folders().app_config / "index.json"));
  EXPECT_EQ(client->status(), ServiceStatus::Running);
  // That nothing was sent can only be seen by giving a stray line time to reach the log.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(sent().empty());
}

TEST_F(IndexCommandsTest, SettingsStatusTakesBytesOnlyWhenAWholeNumber) {
  // The echo child's status result has no "bytes".
  auto status = index_settings_status(client, "main");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (json{{"enabled", true}, {"folder", (folders.root() / "index").string()}, {"bytes", nullptr}}));
}

TEST(IndexCommands, BeforeSetUpMainGetsRestartingAndOthersWrongWindow) {
  FakeApp app;
  // The state is managed but holds no client, as before set-up.
  app.states().manage(std::make_shared<IndexState>());
  EXPECT_EQ(run(app, index_status(app, "main")).error(), restarting_error());
  // JSON null would be invalid params for search, yet the answer is restarting, because the client
  // is checked before the params.
  EXPECT_EQ(run(app, index_search(app, "main", json(nullptr))).error(), restarting_error());
  EXPECT_EQ(run(app, index_settings_get(app, "main")).error(), restarting_error());
  EXPECT_EQ(run(app, index_settings_set(app, "main", false)).error(), restarting_error());
  EXPECT_EQ(run(app, index_open_folder(app, "main")).error(), restarting_error());
  // Here both checks would fail, and the window check wins.
  EXPECT_EQ(run(app, index_scan(app, "panel")).error(), wrong_window_error());
  EXPECT_EQ(run(app, index_settings_get(app, "panel")).error(), wrong_window_error());
  EXPECT_FALSE(std::filesystem::exists(app.folders().app_config / "index.json"));
}

TEST(IndexCommands, ErrorsReachThePageAsObjectsWithDataOnlyWhenPresent) {
  EXPECT_EQ(to_json(wrong_window_error()), (json{{"code", -32009}, {"message", "wrong_window"}}));
  // Data that is present but null keeps its key in the object; the error above has no data and so
  // no key.
  EXPECT_EQ(to_json(IndexError{-32002, "events_unreadable", json(nullptr)}),
            (json{{"code", -32002}, {"message", "events_unreadable"}, {"data", nullptr}}));
}

TEST(IndexCommands, OpenFolderCreatesTheIndexFolderAndShowsIt) {
  FakeApp app;
  ClientFolders folders;
  LogRecorder log;
  // The client is never started, so the program path need not exist.
  auto config = folders.config(folders.root() / "unused", std::make_shared<SteadyClock>(), log);
  // Two missing levels, so parent folders have to be created too. The folder shown is the one that
  // holds the index file.
  config.index_file = folders.root() / "new" / "index" / "meetings.sqlite";
  auto client = IndexClient::create(std::move(config));
  EXPECT_EQ(open_index_folder(app, "main", client), json(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(folders.root() / "new" / "index"));
  EXPECT_EQ(app.opened(), std::vector<std::string>{(folders.root() / "new" / "index").string()});
}

TEST(IndexSettings, OnlyABooleanFalseSwitchesTheIndexOff) {
  FakeApp app;
  const auto file = app.folders().app_config / "index.json";
  EXPECT_TRUE(load_index_enabled(app));  // no store at all
  std::filesystem::create_directories(file.parent_path());
  // Anything but a JSON false at settings.enabled leaves the index on: a string, a number,
  // settings that are not an object, a missing key, an array at the top, or text that does not
  // parse.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"settings": {"enabled": false}})", false},
      {R"({"settings": {"enabled": true}})", true},
      {R"({"settings": {"enabled": "false"}})", true},
      {R"({"settings": {"enabled": 0}})", true},
      {R"({"settings": false})", true},
      {R"({"other": {"enabled": false}})", true},
      {R"([{"settings": {"enabled": false}}])", true},
      {R"({"settings": {"enabled": false})", true},  // cut short
  };
  for (const auto& [text, enabled] : cases) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the load below reads it.
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(load_index_enabled(app), enabled) << text;
  }
}

TEST(IndexSettings, SaveReplacesTheSettingsValueAndKeepsOtherKeys) {
  FakeApp app;
  const auto file = app.folders().app_config / "index.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"settings": {"enabled": true, "extra": 1}, "other": [1]})";
  ASSERT_FALSE(save_index_settings(app, false));
  // The settings value is replaced as a whole, so "extra" is gone, while the sibling key "other"
  // survives.
  EXPECT_EQ(json::parse(*read_whole_file(file)), (json{{"settings", {{"enabled", false}}}, {"other", {1}}}));
  EXPECT_FALSE(load_index_enabled(app));
}

TEST(IndexProgress, OnlyWellFormedProgressReachesTheMainWindow) {
  FakeApp app;
  // Each entry breaks one rule: done above total (4 of 3), a negative count, a missing total, no
  // params at all, a fraction, another method, and the right method in the wrong case.
  const std::vector<std::pair<std::string, json>> ignored = {
      {"progress", json{{"done", 4}, {"total", 3}}}, {"progress", json{{"done", -1}, {"total", 3}}},
      {"progress", json{{"done", 1}}},               {"progress", json()},
      {"progress", json{{"done", 1.5}, {"total", 3}}}, {"changed", json{{"done", 1}, {"total", 3}}},
      {"Progress", json{{"done", 1}, {"total", 3}}},
  };
  for (const auto& [method, params] : ignored) on_service_notification(app, method, params);
  EXPECT_TRUE(app.emits().empty());
  // Done equal to total is still well formed. The payload is built anew from the two counts, so
  // "extra" does not reach the page.
  on_service_notification(app, "progress", json{{"done", 3}, {"total", 3}, {"extra", 1}});
  auto emits = app.emits();
  ASSERT_EQ(emits.size(), 1u);
  EXPECT_EQ(emits[0].event, "index:progress");
  EXPECT_EQ(emits[0].payload, (json{{"done", 3}, {"total", 3}}));
  EXPECT_EQ(emits[0].target.window, std::optional<std::string>("main"));
}

}  // namespace
}  // namespace zonte::index
