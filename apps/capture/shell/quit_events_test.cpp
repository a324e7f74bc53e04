#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/shell_state.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

namespace zonte::shell {
namespace {

struct Rig {
  FakeApp app;
  int restores = 0;
  RestoreMain restore = [this] { ++restores; };
  Rig() { app.states().manage(std::make_shared<ShellState>()); }
  void busy(std::vector<std::string> modules) { set_busy(app, modules); }
};

// A page that never answers: the idle quit ends the program once its budget has passed.
bool exits_by_itself(FakeApp& app) {
  for (int i = 0; i < 2000 && !app.exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return app.exit_code() == 0;
}

bool quit_pending(FakeApp& app) {
  auto& state = app.state<ShellState>();
  std::lock_guard lock(state.mutex);
  return state.idle_quit_pending;
}

constexpr QuitBudgets kShortBudget{std::chrono::milliseconds(20), std::chrono::milliseconds(20)};

TEST(QuitEvents, IdleQuitLetsThePageQuitFirstAndEndsWithoutAnAnswer) {
  // The menu's quit and the close button alike: the page hears "menu:quit" (no window comes
  // forward) and nothing has ended yet, so the page's last writes can still land.
  for (bool from_menu : {true, false}) {
    SCOPED_TRACE(from_menu ? "menu" : "close button");
    Rig idle;
    auto quit = [&] {
      if (from_menu) {
        on_menu_event(idle.app, "quit", idle.restore, kShortBudget);
      } else {
        EXPECT_TRUE(on_main_close_requested(idle.app, kShortBudget));
      }
    };
    quit();
    quit();  // pressed again while the page is quitting: asked once
    auto quits = idle.app.emits_named("menu:quit");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_TRUE(quits[0].payload.is_null());
    EXPECT_FALSE(quits[0].target.window);
    EXPECT_EQ(idle.restores, 0);
    EXPECT_TRUE(exits_by_itself(idle.app));
  }
}

TEST(QuitEvents, IdleQuitDoesNotEndAMeetingThePageReportsMeanwhile) {
  // The page had a meeting starting that the back end had not heard of yet: it asks the user,
  // and the budget running out must not end the program beneath the question. The runtime's one
  // thread is held until the page's report is in, so the budget cannot run out before it.
  FakeApp::Options one_thread;
  one_thread.runtime_threads = 1;
  FakeApp app(one_thread);
  app.states().manage(std::make_shared<ShellState>());
  std::promise<void> release;
  boost::asio::post(app.runtime(), [held = release.get_future().share()] { held.wait(); });
  on_menu_event(app, "quit", nullptr, kShortBudget);
  set_busy(app, {"capture"});
  release.set_value();
  for (int i = 0; i < 2000 && quit_pending(app); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(quit_pending(app));
  EXPECT_FALSE(app.exit_code());

  // Once the meeting is over a quit is asked for afresh.
  set_busy(app, {});
  on_menu_event(app, "quit", nullptr, kShortBudget);
  EXPECT_EQ(app.emits_named("menu:quit").size(), 2u);
  EXPECT_TRUE(exits_by_itself(app));
}

TEST(QuitEvents, BusyQuitAsksThePageAndNeverEndsByItself) {
  Rig busy;
  busy.busy({"capture"});
  on_menu_event(busy.app, "quit", busy.restore, kShortBudget);
  EXPECT_EQ(busy.restores, 1);
  auto quits = busy.app.emits_named("menu:quit");
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_TRUE(quits[0].payload.is_null());
  EXPECT_FALSE(quits[0].target.window);  // every window
  EXPECT_FALSE(quit_pending(busy.app));
  EXPECT_FALSE(busy.app.exit_code());

  // The close button: the window stays as the user left it, every close tells the page.
  EXPECT_TRUE(on_main_close_requested(busy.app, kShortBudget));
  EXPECT_TRUE(on_main_close_requested(busy.app, kShortBudget));
  EXPECT_EQ(busy.app.emits_named("menu:quit").size(), 3u);
  EXPECT_EQ(busy.restores, 1);
  EXPECT_FALSE(busy.app.exit_code());
}

// Holds the runtime's only thread until the returned function is called, so that what the test
// does meanwhile (the page's reports and answers) is in before any timer can run.
std::function<void()> hold_runtime(FakeApp& app) {
  auto release = std::make_shared<std::promise<void>>();
  boost::asio::post(app.runtime(), [held = release->get_future().share()] { held.wait(); });
  return [release] { release->set_value(); };
}

// True once a timer of `after` armed now has run: on the runtime's one thread, every timer that
// ran out before it has run by then.
bool timers_before_ran(FakeApp& app, std::chrono::milliseconds after) {
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  auto probe = std::make_shared<boost::asio::steady_timer>(app.runtime(), after);
  probe->async_wait([probe, ran](const boost::system::error_code&) { ran->set_value(); });
  return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

FakeApp::Options one_runtime_thread() {
  FakeApp::Options options;
  options.runtime_threads = 1;
  return options;
}

TEST(QuitEvents, ThePagesAnswerStartsItsOwnTimeAndAHangingPageStillCannotHoldTheQuit) {
  // The page's answer, however late within the first budget, starts the wait afresh: the first
  // budget running out no longer ends the program.
  FakeApp app(one_runtime_thread());
  app.states().manage(std::make_shared<ShellState>());
  const QuitBudgets budgets{std::chrono::milliseconds(20), std::chrono::seconds(60)};
  auto release = hold_runtime(app);
  on_menu_event(app, "quit", nullptr, budgets);
  on_main_quitting(app, budgets);
  release();
  ASSERT_TRUE(timers_before_ran(app, budgets.answer));
  EXPECT_FALSE(app.exit_code());
  EXPECT_TRUE(quit_pending(app));

  // A page that answered and then hangs ends with its own budget.
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answered, then hung" : "never answered");
    Rig hung;
    on_main_close_requested(hung.app, kShortBudget);
    if (answers) on_main_quitting(hung.app, kShortBudget);
    EXPECT_TRUE(exits_by_itself(hung.app));
  }
}

// The page gives its last writes (the drafts, the notes, the traces' closing lines) up to its
// quit-diagnostics wait before it calls `quit_app`; the program's real budget after the page's
// answer must cover that and leave room for the command to come back.
std::chrono::milliseconds page_last_write_window() {
  const auto shell = std::filesystem::path(__FILE__).parent_path() / ".." / "web" / "src" / "shell" / "Shell.tsx";
  std::ifstream in(shell);
  std::stringstream text;
  text << in.rdbuf();
  std::smatch found;
  const std::string source = text.str();
  if (!std::regex_search(source, found, std::regex(R"(QUIT_DIAGNOSTICS_WAIT_MS\s*=\s*([0-9_]+))"))) {
    return std::chrono::milliseconds(-1);
  }
  std::string digits = found[1];
  std::erase(digits, '_');
  return std::chrono::milliseconds(std::stoll(digits));
}

TEST(QuitEvents, TheRealBudgetCoversThePagesLastWrites) {
  const auto window = page_last_write_window();
  ASSERT_GT(window.count(), 0) << "the page's quit wait was not found in Shell.tsx";
  Rig idle;
  on_menu_event(idle.app, "quit", idle.restore);
  const auto answered = std::chrono::steady_clock::now();
  on_main_quitting(idle.app);
  // The page never calls quit_app here: the program ends by its budget, which a timer never
  // reaches early, so the time taken is at least the budget.
  for (int i = 0; i < 6000 && !idle.app.exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(idle.app.exit_code(), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - answered);
  EXPECT_GE(waited, 2 * window) << "the page's " << window.count() << " ms for its last writes and as much again for "
                                << "quit_app to come back";
}

TEST(QuitEvents, AChosenQuitEndsTheProgramThatAnInstalledUpdateWouldRestart) {
  // Installed while a meeting ran: the restart waits for the meeting. The user then quits
  // through the page's dialog, which ends the meeting (nothing busy) and calls quit_app.
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "the user keeps the program open" : "the user quits");
    Rig rig;
    auto& state = rig.app.state<ShellState>();
    ASSERT_TRUE(begin_install(state));
    rig.busy({"capture"});
    ASSERT_FALSE(install_done(state));
    on_menu_event(rig.app, "quit", rig.restore, kShortBudget);
    on_main_quitting(rig.app, kShortBudget);
    if (cancelled) {
      on_main_quit_cancelled(rig.app);
      EXPECT_EQ(rig.app.restarts(), 0);  // the meeting still runs
      rig.busy({});
      EXPECT_EQ(rig.app.restarts(), 1);
      continue;
    }
    rig.busy({});
    EXPECT_EQ(rig.app.restarts(), 0);
    quit_app(rig.app);
    EXPECT_EQ(rig.app.exit_code(), 0);
    EXPECT_EQ(rig.app.restarts(), 0);
  }

  // A quit that failed in the page and is then given up restarts into the installed version,
  // the meeting being over.
  Rig rig;
  auto& state = rig.app.state<ShellState>();
  ASSERT_TRUE(begin_install(state));
  rig.busy({"capture"});
  ASSERT_FALSE(install_done(state));
  on_main_quitting(rig.app, kShortBudget);
  rig.busy({});
  EXPECT_EQ(rig.app.restarts(), 0);
  on_main_quit_cancelled(rig.app);
  EXPECT_EQ(rig.app.restarts(), 1);
}

TEST(QuitEvents, OnlyTheMainPageSpeaksForTheMainPage) {
  const std::optional<std::string> main = "main", panel = "panel", none;
  EXPECT_TRUE(page_event_heard(kMainQuitting, main));
  EXPECT_TRUE(page_event_heard(kMainQuitCancelled, main));
  for (const auto& other : {panel, none}) {
    EXPECT_FALSE(page_event_heard(kMainQuitting, other));
    EXPECT_FALSE(page_event_heard(kMainQuitCancelled, other));
  }
  EXPECT_TRUE(page_event_heard("panel:show-main", panel));
  EXPECT_TRUE(page_event_heard("panel:move-display", none));
}

TEST(QuitEvents, OtherMenuItems) {
  Rig rig;
  rig.busy({"capture"});
  on_menu_event(rig.app, "settings", rig.restore);
  on_menu_event(rig.app, "show-main", rig.restore);
  for (std::string_view id : {"about", "copy", "minimize", "Quit", ""}) on_menu_event(rig.app, id, rig.restore);
  EXPECT_EQ(rig.app.emits_named("menu:settings").size(), 1u);
  EXPECT_TRUE(rig.app.emits_named("menu:quit").empty());
  EXPECT_EQ(rig.restores, 1);
  EXPECT_FALSE(rig.app.exit_code());
}

}  // namespace
}  // namespace zonte::shell
