// The setup hook's order and which failures end the start, with stand-ins for the owners' steps
// that record each call.

#include "apps/capture/lib/setup_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace zonte::capture {
namespace {

// The callbacks from steps() capture `this`, so a RecordedSteps must stay alive and in place while
// its SetupSteps or a stored listener can still be called.
struct RecordedSteps {
  std::vector<std::string> calls;
  std::set<std::string> failing;  // names of the steps that fail with "<name> failed"
  // Reset by a test to act out a machine without an app data folder. The value "/data" is where
  // "/data/saved-sign-in" in kAllSteps begins.
  std::optional<std::filesystem::path> app_data = std::filesystem::path("/data");
  // Keyed by event name, so a second listen for one event would replace the first listener here,
  // while `calls` would still show both.
  std::map<std::string, std::function<void()>> listeners;

  SetupSteps steps() {
    auto step = [this](std::string name) {
      return [this, name]() -> std::expected<void, std::string> {
        // Recorded before the failure is decided, so a failing step is itself the last entry in
        // `calls`.
        calls.push_back(name);
        if (failing.contains(name)) return std::unexpected(name + " failed");
        return {};
      };
    };
    // Steps made this way return nothing and so have no means to end the start.
    auto plain = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
    SetupSteps s;
    s.set_app_menu = step("set_app_menu");
    s.create_panel_window = step("create_panel_window");
    s.load_detect_settings = step("load_detect_settings");
    s.load_calendar_state = plain("load_calendar_state");
    s.app_data_folder = [this] {
      calls.push_back("app_data_folder");
      return app_data;
    };
    s.init_sign_in_store = [this](const std::filesystem::path& folder) {
      calls.push_back("init_sign_in_store " + folder.string());
    };
    s.start_login_load = plain("start_login_load");
    s.clear_screenshot_tmp = plain("clear_screenshot_tmp");
    s.setup_index = plain("setup_index");
    s.listen = [this](std::string event, std::function<void()> listener) {
      calls.push_back("listen " + event);
      listeners[event] = std::move(listener);
    };
    s.on_panel_show_main = plain("on_panel_show_main");
    s.on_panel_move_display = plain("on_panel_move_display");
    s.on_main_quitting = plain("on_main_quitting");
    s.on_main_quit_cancelled = plain("on_main_quit_cancelled");
    return s;
  }
};

// The expected order, compared entry by entry. app_data_folder answers only "/data"; the
// "saved-sign-in" part is added by setup_app before it calls init_sign_in_store.
const std::vector<std::string> kAllSteps = {
    "set_app_menu",     "create_panel_window",  "load_detect_settings", "load_calendar_state",
    "app_data_folder",  "init_sign_in_store /data/saved-sign-in",      "start_login_load",
    "clear_screenshot_tmp", "setup_index",      "listen panel:show-main", "listen panel:move-display",
    "listen main:quitting", "listen main:quit-cancelled"};

TEST(SetupApp, RunsEveryStepInOrderAndBindsThePanelRequests) {
  RecordedSteps r;
  ASSERT_TRUE(setup_app(r.steps()));
  EXPECT_EQ(r.calls, kAllSteps);
  // Emptied so that the second comparison sees only what the listeners call. `at` throws when an
  // event was never bound, which fails the test.
  r.calls.clear();
  r.listeners.at("panel:show-main")();
  r.listeners.at("panel:move-display")();
  r.listeners.at("main:quitting")();
  r.listeners.at("main:quit-cancelled")();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"on_panel_show_main", "on_panel_move_display", "on_main_quitting",
                                               "on_main_quit_cancelled"}));
}

// The menu, the side panel and the detection settings end the start with their own error, and
// nothing after them runs: a failed panel leaves detection, the sign-in and the index unstarted.
TEST(SetupApp, AFailingMenuPanelOrDetectionStepEndsTheStartThere) {
  for (const std::string failing : {"set_app_menu", "create_panel_window", "load_detect_settings"}) {
    SCOPED_TRACE(failing);
    RecordedSteps r;
    r.failing = {failing};
    auto done = setup_app(r.steps());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), failing + " failed");
    // One past the failing step, so the copied range includes it: "create_panel_window" is at
    // index 1, `end` points at index 2, and two calls are expected.
    auto end = std::find(kAllSteps.begin(), kAllSteps.end(), failing) + 1;
    EXPECT_EQ(r.calls, std::vector<std::string>(kAllSteps.begin(), end));
    EXPECT_TRUE(r.listeners.empty());
  }
}

TEST(SetupApp, WithoutAnAppDataFolderOnlyTheSignInStoreFolderIsSkipped) {
  RecordedSteps r;
  r.app_data.reset();
  ASSERT_TRUE(setup_app(r.steps()));
  auto expected = kAllSteps;
  // "app_data_folder" stays in the expected list: the folder is still asked for, and the steps
  // after the skipped one run as usual.
  std::erase(expected, "init_sign_in_store /data/saved-sign-in");
  EXPECT_EQ(r.calls, expected);
}

}  // namespace
}  // namespace zonte::capture
