#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/shell_state.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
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

constexpr std::chrono::milliseconds kShortBudget{20};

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
