#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/shell_state.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

namespace zonte::shell {
namespace {

struct Rig {
  FakeApp app;
  int restores = 0;
  RestoreMain restore = [this] { ++restores; };
  Rig() { app.states().manage(std::make_shared<ShellState>()); }
  void busy(std::vector<std::string> modules) { set_busy(app, modules); }
};

TEST(QuitEvents, QuitFromTheMenuExitsAtOnceOnlyWhenIdle) {
  Rig idle;
  on_menu_event(idle.app, "quit", idle.restore);
  EXPECT_EQ(idle.app.exit_code(), 0);
  EXPECT_TRUE(idle.app.emits_named("menu:quit").empty());
  EXPECT_EQ(idle.restores, 0);

  Rig busy;
  busy.busy({"capture"});
  on_menu_event(busy.app, "quit", busy.restore);
  EXPECT_FALSE(busy.app.exit_code());
  EXPECT_EQ(busy.restores, 1);
  auto quits = busy.app.emits_named("menu:quit");
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_TRUE(quits[0].payload.is_null());
  EXPECT_FALSE(quits[0].target.window);  // every window
}

TEST(QuitEvents, CloseOfTheMainWindowIsPreventedOnlyWhileBusy) {
  Rig busy;
  busy.busy({"capture", "capture"});
  EXPECT_TRUE(on_main_close_requested(busy.app));
  EXPECT_FALSE(busy.app.exit_code());
  EXPECT_EQ(busy.app.emits_named("menu:quit").size(), 1u);

  // The page reports nothing busy any more: the next close goes ahead.
  busy.busy({});
  EXPECT_FALSE(on_main_close_requested(busy.app));
  EXPECT_EQ(busy.app.exit_code(), 0);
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
