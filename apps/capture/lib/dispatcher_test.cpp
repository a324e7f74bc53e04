#include "apps/capture/lib/dispatcher.h"

#include "apps/capture/calendar/state.h"
#include "apps/capture/index/index_error.h"
#include "apps/capture/index/index_state.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/lib/managed_states.h"
#include "apps/capture/screenshot/slot.h"
#include "apps/capture/lib/owner_routes.h"
#include "apps/capture/login/load.h"
#include "apps/capture/login/sign_in_store.h"
#include "apps/capture/shell/shell_state.h"
#include "apps/capture/shell/testing/fake_window_ops.h"
#include "apps/capture/shell/testing/update_rig.h"
#include "apps/capture/zonte_connect/connect_state.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <future>
#include <set>

namespace zonte::capture {
namespace {

using nlohmann::json;
using webview::Invocation;
using webview::RawBody;
using webview::Reply;

// One app and one dispatcher per test, so busy sets, cancel flags and generations do not leak
// between tests through the app. The app is declared before the dispatcher because members are
// destroyed in reverse order and the dispatcher keeps a plain reference to the app.
struct Harness {
  testing::WindowedFakeApp app;
  std::shared_ptr<Dispatcher> dispatcher;
  explicit Harness(DispatchRoutes routes = {}) {
    // The states are registered before any command can run, since the commands and the tests look
    // them up in the app by type.
    register_managed_states(app);
    dispatcher = std::make_shared<Dispatcher>(app, std::move(routes));
  }

  // Calls through the shell's handler and waits for the one answer (async ones come from a task).
  Reply call(std::string name, json args, std::string window = "main", std::optional<RawBody> raw = std::nullopt) {
    // The promise and the counter are shared with the callback rather than kept on the stack: an
    // async answer may arrive after the wait below has given up and this function has returned.
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    auto answers = std::make_shared<std::atomic<int>>(0);
    Invocation invocation(std::move(name), std::move(args), std::move(window), std::move(raw),
                          [promise, answers](Reply r) {
                            // The first answer wins. A second set_value on the same promise would
                            // throw std::future_error, possibly on a task's thread, so later
                            // answers are dropped here; the last test counts answers directly.
                            if (answers->fetch_add(1) == 0) promise->set_value(std::move(r));
                          },
                          nullptr);
    // No plugin handler is passed, so the names used with this helper must not begin with
    // "plugin:".
    dispatcher->handler(nullptr)(invocation);
    // An immediate command has already answered by now and the wait ends at once. The ten seconds
    // bound only a lost async answer, which becomes a recorded test failure and a failure reply
    // instead of a hang.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Reply::failure("no answer");
    }
    return future.get();
  }

  // Returns a copy made under the state's mutex, so the caller can compare it without holding the
  // lock.
  std::set<std::string> busy() {
    auto& state = app.state<shell::ShellState>();
    std::lock_guard lock(state.mutex);
    return state.busy;
  }
};

// Builds the bytes payload of a call. The string keeps embedded zero bytes, so its size is the
// payload's size.
RawBody raw(std::string bytes, std::map<std::string, std::string> headers = {}) {
  return RawBody{std::move(bytes), std::move(headers)};
}

// Expects a failure and returns its text. A failure whose value is not a string, such as the index
// commands' object with code and message, comes back as dumped JSON, so tests of those read the
// fields themselves. EXPECT is used because the ASSERT macros cannot return from a function that
// gives back a value.
std::string fails(const Reply& reply) {
  EXPECT_EQ(reply.kind, Reply::Kind::failure) << reply.value.dump();
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

// Fixes both the names and the class of each command: moving a command between immediate and async
// fails here even when its answers stay the same. A new command must be added to one of the two
// lists and to the count.
TEST(Dispatcher, TheTableHoldsExactlyTheFiftyFiveNamesInTheirClasses) {
  const std::set<std::string> immediate = {
      "greet", "meeting_system_connect", "meeting_system_disconnect", "panel_show", "panel_hide", "main_present",
      "main_restore", "hotkey_register", "hotkey_unregister", "set_busy", "quit_app", "detect_settings_get",
      "detect_settings_set", "detect_unmute", "calendar_status_get", "calendar_connect", "calendar_cancel_connect",
      "calendar_disconnect", "calendar_settings_set", "calendar_linked_event", "login_status_get", "login_sign_in",
      "login_cancel", "login_sign_out", "setup_check", "zonte_connect_cancel"};
  const std::set<std::string> async = {
      "setup_save", "zonte_connect", "zonte_disconnect", "zonte_connect_status_get", "zonte_account_get",
      "ai_live_start", "ai_live_audio", "ai_live_stop", "ai_status_get", "ai_summarize", "ai_describe_image",
      "storage_sync_status", "storage_sync_sweep", "storage_sync_folder", "screenshot_take", "check_update",
      "apply_update", "index_status", "index_scan", "index_rebuild", "index_list", "index_search", "index_meeting",
      "index_lines", "index_open_folder", "index_settings_get", "index_settings_set", "gateway_token_get",
      "gateway_token_set"};
  std::set<std::string> got_immediate, got_async;
  for (const CommandInfo& info : command_table()) {
    (info.kind == CommandClass::immediate ? got_immediate : got_async).insert(std::string(info.name));
  }
  EXPECT_EQ(got_immediate, immediate);
  EXPECT_EQ(got_async, async);
  // The sets would swallow a name listed twice, so the table's own length is checked as well: 26
  // immediate and 29 async names make 55.
  EXPECT_EQ(command_table().size(), 55u);
}

TEST(Dispatcher, NamesMatchWholeAndCaseSensitively) {
  Harness h;
  // Near misses of set_busy: changed case, a space before or after, a hyphen, a missing last
  // letter, and the empty name. The empty name gives "Command  not found" with two spaces, because
  // the text is joined without trimming.
  for (std::string name : {"Set_busy", "set_busy ", "set-busy", "set_bus", " set_busy", "SET_BUSY", ""}) {
    // Calls the dispatcher directly to see its return value, with a responder that ignores
    // answers. The next check sends the same name through the shell's handler, which turns that
    // false into the "not found" text.
    Invocation call(name, json{{"modules", {"capture"}}}, "main", std::nullopt, [](Reply) {}, nullptr);
    EXPECT_FALSE(h.dispatcher->invoke_handler(call)) << name;
    EXPECT_EQ(fails(h.call(name, json{{"modules", {"capture"}}})), "Command " + name + " not found");
  }
  // The arguments were valid for set_busy, so an entry here would mean that a near miss had run
  // the command after all. The exact name then succeeds with the same arguments.
  EXPECT_TRUE(h.busy().empty());
  EXPECT_EQ(h.call("set_busy", json{{"modules", {"capture"}}}).kind, Reply::Kind::ok);
}

// The page receives these texts word for word, so each case compares the whole string and not just
// the kind of reply.
TEST(Dispatcher, ConversionFailuresCarryTheExactTexts) {
  Harness h;
  struct Case {
    std::string name;
    json args;
    std::optional<RawBody> body;
    std::string text;
  };
  // The cases separate problems that look alike. An array payload counts as a missing key, since
  // arguments are found by name and not by position. A null for a required boolean is a type
  // error, not a missing key. An empty baseUrl is a valid string, so check_update goes on to
  // report token. Nested requests also accept the array form, which is why an empty array for
  // ai_summarize fails on its length, 0 instead of 3.
  const std::vector<Case> cases = {
      {"set_busy", json::object(), std::nullopt,
       "invalid args `modules` for command `set_busy`: command set_busy missing required key modules"},
      {"set_busy", json::array({json::array({"capture"})}), std::nullopt,
       "invalid args `modules` for command `set_busy`: command set_busy missing required key modules"},
      {"set_busy", json::object(), raw("x"),
       "invalid args `modules` for command `set_busy`: command set_busy expected a value for key modules but the "
       "IPC call used a bytes payload"},
      {"set_busy", json{{"modules", {"a", 1}}}, std::nullopt,
       "invalid args `modules` for command `set_busy`: invalid type: integer `1`, expected a string"},
      {"main_restore", json::object(), std::nullopt,
       "invalid args `wasVisible` for command `main_restore`: command main_restore missing required key wasVisible"},
      {"main_restore", json{{"wasVisible", 1}}, std::nullopt,
       "invalid args `wasVisible` for command `main_restore`: invalid type: integer `1`, expected a boolean"},
      // The first keyed parameter fails; the second is not looked at.
      {"detect_settings_set", json{{"enabled", "yes"}}, std::nullopt,
       "invalid args `enabled` for command `detect_settings_set`: invalid type: string \"yes\", expected a boolean"},
      {"calendar_connect", json{{"provider", "outlook"}}, std::nullopt,
       "invalid args `provider` for command `calendar_connect`: unknown variant `outlook`, expected `google`"},
      {"calendar_disconnect", json{{"provider", "Google"}}, std::nullopt,
       "invalid args `provider` for command `calendar_disconnect`: unknown variant `Google`, expected `google`"},
      {"storage_sync_sweep", json{{"exclude", 5}}, std::nullopt,
       "invalid args `exclude` for command `storage_sync_sweep`: invalid type: integer `5`, expected a string"},
      {"screenshot_take", json{{"origin", "window"}}, std::nullopt,
       "invalid args `origin` for command `screenshot_take`: unknown variant `window`, expected one of `panel`, "
       "`main`, `shortcut`"},
      {"calendar_linked_event", json{{"prefer", 3}, {"atStart", true}}, std::nullopt,
       "invalid args `prefer` for command `calendar_linked_event`: invalid type: integer `3`, expected a string"},
      {"setup_check", json{{"files", {{{"name", "ai.json"}}}}}, std::nullopt,
       "invalid args `files` for command `setup_check`: missing field `text`"},
      {"setup_save", json{{"files", "ai.json"}}, std::nullopt,
       "invalid args `files` for command `setup_save`: invalid type: string \"ai.json\", expected a sequence"},
      {"index_settings_set", json{{"enabled", nullptr}}, std::nullopt,
       "invalid args `enabled` for command `index_settings_set`: invalid type: null, expected a boolean"},
      {"meeting_system_connect", json{{"channel", 7}}, std::nullopt,
       "invalid args `channel` for command `meeting_system_connect`: invalid type: integer `7`, expected a channel"},
      {"ai_summarize", json{{"req", json::array()}}, std::nullopt,
       "invalid args `req` for command `ai_summarize`: invalid length 0, expected struct SummaryRequest with 3 "
       "elements"},
      {"ai_describe_image", json{{"req", {{"imageBase64", "x"}, {"mime", "image/png"}}}}, std::nullopt,
       "invalid args `req` for command `ai_describe_image`: missing field `langName`"},
      {"check_update", json{{"baseUrl", ""}}, std::nullopt,
       "invalid args `token` for command `check_update`: command check_update missing required key token"},
      {"greet", json::object(), std::nullopt,
       "invalid args `name` for command `greet`: command greet missing required key name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fails(h.call(c.name, c.args, "main", c.body)), c.text) << c.name << " " << c.args.dump();
  }
  // Conversion finishes before the command's body runs: for the modules list ["a", 1] the first
  // entry is a good string, yet "a" is not left in the busy set.
  EXPECT_TRUE(h.busy().empty());
}

TEST(Dispatcher, OptionalValuesTakeMissingAndNullAsNone) {
  Harness h;
  // Three ways to leave an optional value out: no key, an explicit null, and an array payload that
  // has no keys at all. For a required key the first and the last are errors, as the conversion
  // cases show.
  for (json args : {json::object(), json{{"exclude", nullptr}}, json::array()}) {
    Reply r = h.call("storage_sync_sweep", args);
    EXPECT_EQ(r.kind, Reply::Kind::ok) << args.dump();
    EXPECT_EQ(r.value["status"], "off");
  }
  // Here only prefer is optional and atStart is always sent. A null answer is a success meaning
  // that there is no linked event.
  for (json args : {json{{"atStart", false}}, json{{"prefer", nullptr}, {"atStart", true}}}) {
    Reply r = h.call("calendar_linked_event", args);
    EXPECT_EQ(r.kind, Reply::Kind::ok);
    EXPECT_TRUE(r.value.is_null());
  }
  // No params reaches the index client as none; the empty IndexState answers "restarting".
  for (json args : {json::object(), json{{"params", nullptr}}, json::array()}) {
    Reply r = h.call("index_list", args);
    // Stops the test before the value is indexed by key, which throws when the JSON value is a
    // string.
    ASSERT_EQ(r.kind, Reply::Kind::failure);
    EXPECT_EQ(r.value["message"], "restarting") << r.value.dump();
    EXPECT_EQ(r.value["code"], -32006);
  }
}

TEST(Dispatcher, CommandsWithoutKeyedValuesTakeAnyPayload) {
  Harness h;
  // Two bodies times three argument shapes give six rounds. The raw body that makes set_busy fail
  // is harmless here, because the payload is looked at only when a keyed value has to be
  // converted.
  for (std::optional<RawBody> body : {std::optional<RawBody>(), std::optional(raw("\x01\x02"))}) {
    for (json args : {json::object(), json::array({1, 2}), json("x")}) {
      Reply status = h.call("login_status_get", args, "main", body);
      EXPECT_EQ(status.kind, Reply::Kind::ok);
      EXPECT_TRUE(status.value.contains("status"));
      EXPECT_EQ(h.call("detect_settings_get", args, "main", body).value["supported"], false);
      EXPECT_EQ(h.call("meeting_system_disconnect", args, "main", body).kind, Reply::Kind::ok);
    }
  }
}

TEST(Dispatcher, BodiesOfTheDispatcherItself) {
  Harness h;
  EXPECT_TRUE(h.call("main_restore", json{{"wasVisible", false}}).value.is_null());
  EXPECT_TRUE(h.call("main_restore", json{{"wasVisible", true}}).value.is_null());
  EXPECT_EQ(fails(h.call("calendar_connect", json{{"provider", "google"}})), "unsupported");
  EXPECT_EQ(fails(h.call("calendar_disconnect", json{{"provider", "google"}})), "unsupported");
  // Checked before the cancel, so that the true value two lines down can come only from
  // calendar_cancel_connect and not from the refused connect.
  EXPECT_FALSE(h.app.state<calendar::CalendarState>().connect_cancelled.load());
  EXPECT_TRUE(h.call("calendar_cancel_connect", json{{"provider", "google"}}).value.is_null());
  EXPECT_TRUE(h.app.state<calendar::CalendarState>().connect_cancelled.load());
  EXPECT_TRUE(h.call("zonte_connect_cancel", json::object()).value.is_null());
  // With no connection under way the cancel still answers null and leaves the flag raised in the
  // state.
  EXPECT_TRUE(h.app.state<zonte_connect::ConnectState>().cancel_requested.load());
  EXPECT_TRUE(h.call("login_cancel", json::object()).value.is_null());
  EXPECT_EQ(h.call("greet", json{{"name", "Ada"}}).value, "Hello, Ada, from the Zonte back end.");
}

// Each call satisfies one more condition than the last, which shows the order of the checks: raw
// body, leg header, parcel size, then whether live text is running. The leg given as a JSON
// argument in the first call does not replace the raw body.
TEST(Dispatcher, LiveAudioReadsItsRawBodyAndLegHeader) {
  Harness h;
  EXPECT_EQ(fails(h.call("ai_live_audio", json{{"leg", "you"}})), "Live audio goes as raw bytes");
  // 100 ms at 16,000 samples a second is 1,600 samples, and at two bytes each that is 3,200 bytes.
  // The size must be right here, or the last call would stop at the size check and not reach "not
  // running".
  const std::string parcel(3200, '\0');
  EXPECT_EQ(fails(h.call("ai_live_audio", json::object(), "main", raw(parcel))),
            "Live audio needs a leg header, you or them");
  // The header value is compared whole: "you" followed by a control character is refused just like
  // a missing header.
  EXPECT_EQ(fails(h.call("ai_live_audio", json::object(), "main", raw(parcel, {{"leg", "you\x01"}}))),
            "Live audio needs a leg header, you or them");
  EXPECT_EQ(fails(h.call("ai_live_audio", json::object(), "main", raw("abc", {{"leg", "them"}}))),
            "Live audio must be 100 ms of 16 kHz 16-bit sound");
  EXPECT_EQ(fails(h.call("ai_live_audio", json::object(), "main", raw(parcel, {{"leg", "them"}}))),
            "Live text is not running");
}

TEST(Dispatcher, LiveStartConvertsItsRequestAndStopAnswersNull) {
  Harness h;
  EXPECT_EQ(fails(h.call("ai_live_start", json::object())), "invalid args `req` for command `ai_live_start`: "
                                                            "command ai_live_start missing required key req");
  // Leg names are case-sensitive, so "You" is refused although lang is present. The next call has
  // a good leg and fails on the missing lang, which shows that list elements are converted field
  // by field.
  EXPECT_EQ(fails(h.call("ai_live_start", json{{"req", {{"legs", {{{"leg", "You"}, {"lang", "en"}}}}}}})),
            "invalid args `req` for command `ai_live_start`: unknown variant `You`, expected `you` or `them`");
  EXPECT_EQ(fails(h.call("ai_live_start", json{{"req", {{"legs", {{{"leg", "you"}}}}}}})),
            "invalid args `req` for command `ai_live_start`: missing field `lang`");
  // Stopping when nothing was started is not an error, so the page may call it without knowing the
  // state.
  EXPECT_TRUE(h.call("ai_live_stop", json::object()).value.is_null());
}

TEST(Dispatcher, StubsAnswerNotAvailableNeverSuccess) {
  Harness h;
  // Without setup files the built-in hosted account applies: its AI runs on its server.
  login::start_login_load(h.app);
  EXPECT_EQ(h.call("ai_status_get", json::object()).value, (json{{"ready", true}, {"reason", nullptr}, {"account", true}}));
  EXPECT_EQ(h.call("ai_live_start", json{{"req", {{"legs", json::array()}}}}).kind, Reply::Kind::failure);
  EXPECT_EQ(h.call("ai_describe_image", json{{"req", json::object()}}).kind, Reply::Kind::failure);
  EXPECT_EQ(h.call("storage_sync_status", json::object()).value["configured"], false);
  EXPECT_EQ(h.call("storage_sync_folder", json{{"folder", "x"}}).value["status"], "off");
  EXPECT_TRUE(h.call("detect_settings_set", json{{"enabled", true}, {"askOtherApps", false}}).value.is_null());
  EXPECT_EQ(h.call("check_update", json{{"baseUrl", ""}, {"token", ""}}).kind, Reply::Kind::failure);
  EXPECT_EQ(fails(h.call("panel_show", json::object())), "panel window missing");
  // The generation is read first and compared as a difference, so the test does not depend on its
  // starting value. It rises by one even though panel_hide fails, because it is raised before the
  // route is called.
  const auto before = h.app.state<screenshot::ScreenshotState>().panel_generation.load();
  EXPECT_EQ(fails(h.call("panel_hide", json::object())), "panel window missing");
  EXPECT_EQ(h.app.state<screenshot::ScreenshotState>().panel_generation.load(), before + 1);
  h.call("set_busy", json{{"modules", {"capture"}}});
  EXPECT_EQ(fails(h.call("apply_update", json{{"baseUrl", ""}, {"token", ""}})), "busy");
}

// The program's own routes, as start-up hands them in: the update commands run the real update
// service on the blocking pool against an HTTPS stand-in, and every answer arrives.
TEST(Dispatcher, UpdateCommandsAnswerThroughTheProgramsOwnRoutes) {
  const auto tls = testing::TestTls::make();
  ASSERT_FALSE(tls.folder.empty()) << "openssl could not make the test certificates";
  testing::HttpsStandIn server(tls);
  testing::MinisignSigner signer;
  // The config stands for a build at version 0.1.0 whose own feed is on the local server. It
  // carries the test signer's public key and the test certificate authority, so signature and TLS
  // checks can run with keys made for this test.
  shell::UpdaterConfig config;
  config.endpoints = {server.url("/releases/zonte/latest.json")};
  config.pubkey = signer.public_key_config();
  config.current_version = "0.1.0";
  config.ca_file = tls.ca_pem;
  // Atomic because the installer may run on a pool thread while the test reads the count. It is
  // declared before the service and the harness, so it outlives both holders of the callback that
  // refers to it.
  std::atomic<int> installs{0};
  // The installer is replaced by a counter that reports success: the steps up to the installation
  // are real, but no program file is changed.
  auto updates = std::make_shared<shell::UpdateService>(
      config, [&](std::string_view) -> std::expected<void, shell::InstallFailure> {
        ++installs;
        return {};
      });
  Harness h(owner_routes(updates));

  const std::string package = testing::make_tarball({{"zonte_capture", "new program"}});
  // The signature covers the package bytes, and its attached text names the same version and
  // target as the entry around it. Changing the package, the version or the platform key means
  // changing these together.
  const json release = {{"version", "0.2.0"},
                        {"notes", "Faster start"},
                        {"platforms",
                         {{"linux-x86_64", {{"url", server.url("/pkg/zonte.tar.gz")}, {"signature", signer.sign(package, true, "version:0.2.0 target:linux-x86_64")}}}}}};
  // Two feeds answer differently. The gateway's offers 0.2.0, newer than the running 0.1.0, while
  // the build's own feed lists 0.1.0 and so has nothing to offer. The result therefore shows which
  // feed was asked: a filled baseUrl leads to the first, an empty one to the second.
  server.answer("/gw/app/update", {200, release.dump()});
  server.answer("/pkg/zonte.tar.gz", {200, package});
  server.answer("/releases/zonte/latest.json", {200, R"({"version":"0.1.0"})"});
  const json at_server = {{"baseUrl", server.url("")}, {"token", "tok-1"}};

  // Several rounds: each answer crosses from the blocking pool back to the runtime.
  for (int round = 0; round < 3; ++round) {
    Reply offered = h.call("check_update", at_server);
    ASSERT_EQ(offered.kind, Reply::Kind::ok) << offered.value.dump();
    // Only the version and the notes reach the page; the package address and the signature stay in
    // the back end.
    EXPECT_EQ(offered.value, (json{{"version", "0.2.0"}, {"notes", "Faster start"}}));
    EXPECT_EQ(server.last_for("/gw/app/update")->headers["authorization"], "Bearer tok-1");
    // The build's own feed offers nothing newer.
    EXPECT_TRUE(h.call("check_update", json{{"baseUrl", ""}, {"token", ""}}).value.is_null());
  }
  // A feed that answers with an error must give a failure, not the null that means no update. The
  // good answer is put back afterwards because apply_update asks the feed again.
  server.answer("/gw/app/update", {500, "oops"});
  EXPECT_EQ(fails(h.call("check_update", at_server)), "update feed answered with status: 500");

  server.answer("/gw/app/update", {200, release.dump()});
  Reply applied = h.call("apply_update", at_server);
  ASSERT_EQ(applied.kind, Reply::Kind::ok) << applied.value.dump();
  EXPECT_TRUE(applied.value.is_null());
  // The checks above installed nothing: the one installation comes from apply_update, and it is
  // followed by one restart of the app.
  EXPECT_EQ(installs.load(), 1);
  EXPECT_EQ(h.app.restarts(), 1);

  // A meeting in progress: the real service refuses before it downloads anything.
  h.call("set_busy", json{{"modules", {"capture"}}});
  EXPECT_EQ(fails(h.call("apply_update", at_server)), "busy");
  // The feed and the package are still available, so an unchanged count shows that the busy set
  // alone held back a second installation.
  EXPECT_EQ(installs.load(), 1);
}

// The window label of the call decides. The index commands report the refusal as an object whose
// message is "wrong_window", while the others answer with a plain sentence, so the two groups are
// read differently.
TEST(Dispatcher, MainWindowOnlyCommandsRefuseOtherWindows) {
  Harness h;
  EXPECT_EQ(fails(h.call("setup_check", json{{"files", json::array()}}, "panel")),
            "Only the main window can import setup files");
  EXPECT_EQ(fails(h.call("zonte_account_get", json::object(), "panel")), "Only the main window can start a meeting");
  EXPECT_EQ(fails(h.call("zonte_connect_status_get", json::object(), "panel")),
            "Only the main window can connect to the Zonte account");
  EXPECT_EQ(fails(h.call("gateway_token_get", json::object(), "panel")), std::string(kGatewayTokenMainOnly));
  EXPECT_EQ(fails(h.call("gateway_token_set", json{{"token", "t"}}, "detect")), std::string(kGatewayTokenMainOnly));
  for (std::string name : {"index_status", "index_search", "index_settings_get"}) {
    Reply r = h.call(name, json::object(), "panel");
    ASSERT_EQ(r.kind, Reply::Kind::failure);
    EXPECT_EQ(r.value["message"], "wrong_window") << name;
  }
}

TEST(Dispatcher, BusySetCollapsesDuplicatesAndEmpties) {
  Harness h;
  h.call("set_busy", json{{"modules", {"capture", "capture", "meetings"}}});
  EXPECT_EQ(h.busy(), (std::set<std::string>{"capture", "meetings"}));
  EXPECT_TRUE(shell::shell_busy(h.app));
  // Each call replaces the whole set rather than adding to it, so an empty list is how the page
  // says that nothing is busy any more. The three modules sent before had collapsed to two.
  h.call("set_busy", json{{"modules", json::array()}});
  EXPECT_TRUE(h.busy().empty());
  EXPECT_FALSE(shell::shell_busy(h.app));
}

TEST(Dispatcher, QuitAppExitsZeroEvenWhileBusy) {
  Harness h;
  h.call("set_busy", json{{"modules", {"capture"}}});
  // The array arguments and the raw body are both ignored, since quit_app has no keyed values to
  // convert.
  EXPECT_TRUE(h.call("quit_app", json::array(), "main", raw("ignored")).value.is_null());
  EXPECT_EQ(h.app.exit_code(), 0);
}

// quit_app does not look at the busy set, and the real index program is stopped before the exit.
TEST(Dispatcher, QuitAppStopsARunningIndexProgramEvenWhileBusy) {
  const char* bin = std::getenv("ZONTE_BIN_DIR");
  // The test needs the built index program, and a missing variable fails it rather than skipping
  // it.
  ASSERT_NE(bin, nullptr);
  Harness h;
  std::filesystem::create_directories(h.app.folders().program_dir);
  // The target is made absolute because a relative symlink is resolved from the folder that holds
  // the link, not from the working directory. The link must exist before setup_index, as the
  // program has to be running for the rest of the test.
  std::filesystem::create_symlink(std::filesystem::absolute(std::filesystem::path(bin) / "zonte-index"),
                                  h.app.folders().program_dir / "zonte-index");
  index::setup_index(h.app);
  // The client is kept in a local so that its status can still be read after quit_app has stopped
  // the program.
  auto client = h.app.state<index::IndexState>().get();
  ASSERT_TRUE(client);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (client->status() != index::ServiceStatus::Running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The loop also ends at the deadline, so the status is checked again. Without this a program
  // that never started could pass as one that was stopped.
  ASSERT_EQ(client->status(), index::ServiceStatus::Running);
  h.call("set_busy", json{{"modules", {"capture"}}});
  EXPECT_TRUE(h.call("quit_app", json::object()).value.is_null());
  // Read straight after the answer with no waiting, so quit_app must have finished stopping the
  // program before it replies.
  EXPECT_EQ(client->status(), index::ServiceStatus::Stopped);
  EXPECT_EQ(h.app.exit_code(), 0);
  // The exit event stops it again: nothing happens.
  index::stop_index_service(h.app);
  EXPECT_EQ(client->status(), index::ServiceStatus::Stopped);
}

TEST(Dispatcher, GatewayTokenIsKeptSealed) {
  Harness h;
  const auto folder = h.app.root() / "saved-sign-in";
  // The store is opened on a folder under this test's root before the first token command, so that
  // the scan below sees only what this test wrote.
  login::init_sign_in_store(folder, login::Sealing::for_user(h.app.folders().app_data));
  const std::string token = "gw-token-made-at-run-time-7f3a";
  EXPECT_TRUE(h.call("gateway_token_get", json::object()).value.is_null());
  EXPECT_TRUE(h.call("gateway_token_set", json{{"token", token}}).value.is_null());
  EXPECT_EQ(h.call("gateway_token_get", json::object()).value, token);
  // The token is stored (some file under the store holds data) and no file holds it in the clear.
  std::size_t stored_files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (!bytes.empty()) ++stored_files;
    EXPECT_EQ(bytes.find(token), std::string::npos) << entry.path();
  }
  EXPECT_GE(stored_files, 1u) << "the token was not written to the store at all";
  // An empty token clears the entry: the next read gives null, as before anything was stored, and
  // not an empty string.
  EXPECT_TRUE(h.call("gateway_token_set", json{{"token", ""}}).value.is_null());
  EXPECT_TRUE(h.call("gateway_token_get", json::object()).value.is_null());
}

TEST(Dispatcher, AnInvocationAnswersOnce) {
  int answers = 0;
  Invocation invocation("x", json::object(), "main", std::nullopt, [&](Reply) { ++answers; }, nullptr);
  invocation.respond(Reply::success(1));
  invocation.respond(Reply::success(2));
  // The copy is made after the first answer and must stay silent too: copies share the record that
  // the call was answered, so handing an invocation to a task cannot produce a second reply.
  Invocation copy = invocation;
  copy.respond(Reply::success(3));
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace zonte::capture
