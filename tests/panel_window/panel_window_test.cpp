// The side panel in a real X11 window under a real window manager (Xvfb + openbox): created
// hidden, above, out of the taskbar, unable to take focus, docked at the right edge of the work
// area, refusing to close, moved to the next monitor, focusable only on request.

#include "apps/capture/shell/panel.h"
#include "platform/core/fake_app.h"
#include "platform/webview/webview_app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Runs the GTK loop until `done` holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

class PanelWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X11 display";
  }

  void SetUp() override {
    root = make_temp_folder("zonte-panel-");
    webview::ShellOptions options;
    options.application_name = "Zonte";
    options.folders = {root / "config", root / "data", root / "documents", root / "bin"};
    std::filesystem::create_directories(root / "data");
    app.emplace(options, webview::AssetSet{});
    webview::WindowSpec main;
    main.label = "main";
    main.title = "Zonte main";
    main.width = 600;
    main.height = 400;
    ASSERT_TRUE(app->create_window(main));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window("main"))); }));
    ASSERT_TRUE(shell::create_panel_window(*app));
    ops = app->window_ops();
  }

  void TearDown() override {
    app.reset();
    pump_for(100ms);
    std::filesystem::remove_all(root);
  }

  std::string xid(std::string_view label) {
    auto id = ops->native_handle(label);
    return id ? std::to_string(*id) : "";
  }

  // The panel's frame: position and outer size in physical pixels.
  std::pair<PhysicalPosition, PhysicalSize> frame() { return {*ops->outer_position("panel"), *ops->outer_size("panel")}; }

  bool docked_on(const MonitorInfo& m) {
    auto [position, size] = frame();
    return position.x + std::int64_t{size.width} == m.work_position.x + std::int64_t{m.work_size.width} &&
           position.y == m.work_position.y && size.height == m.work_size.height;
  }

  std::filesystem::path root;
  std::optional<webview::WebviewApp> app;
  WindowOps* ops = nullptr;
};

TEST_F(PanelWindow, ShownAboveOutOfTheTaskbarUnfocusedAtTheRightEdge) {
  EXPECT_FALSE(shell::panel_is_visible(*app));
  const std::string main_id = xid("main");
  ops->focus("main");
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(app->window("main")); }));

  ASSERT_TRUE(shell::panel_show(*app));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window("panel"))); }));
  auto monitor = ops->current_monitor("panel");
  ASSERT_TRUE(monitor && *monitor);
  // The frame arrives after the first dock; the move and resize events dock again and settle.
  EXPECT_TRUE(pump_until([&] { return docked_on(**monitor); })) << frame().first.x << "," << frame().first.y << " "
                                                                  << frame().second.width << "x" << frame().second.height;
  EXPECT_EQ(ops->inner_size("panel")->width, 320u);

  const std::string props = run("xprop -id " + xid("panel"));
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
  EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
  // The window manager is told: move and resize only (Motif functions 0x6), no minimise, maximise
  // or close. Openbox keeps its own buttons whatever the hint says; a close still ends in a
  // refused close request (below).
  const std::string hints = run("xprop -id " + xid("panel") + " _MOTIF_WM_HINTS");
  EXPECT_NE(hints.find("= 0x1, 0x6,"), std::string::npos) << hints;
  pump_for(300ms);
  EXPECT_TRUE(gtk_window_is_active(app->window("main"))) << "showing the panel took the focus";
  EXPECT_FALSE(gtk_window_is_active(app->window("panel")));

  // Settled: a second show sends no change.
  auto before = frame();
  ASSERT_TRUE(shell::panel_show(*app));
  pump_for(200ms);
  EXPECT_EQ(frame(), before);

  // A close request (the window manager's close) is refused.
  gtk_window_close(app->window("panel"));
  pump_for(200ms);
  EXPECT_TRUE(shell::panel_is_visible(*app));

  // Dragged away: docked again at the edge.
  ops->set_outer_position("panel", {10, 10});
  EXPECT_TRUE(pump_until([&] { return frame().first.x != 10 && docked_on(**monitor); }));

  std::atomic<std::uint64_t> generation{0};
  ASSERT_TRUE(shell::panel_hide(*app, generation));
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(GTK_WIDGET(app->window("panel"))); }));
  EXPECT_EQ(generation.load(), 1u);
  EXPECT_TRUE(std::filesystem::exists(root / "config" / "panel.json"));
}

TEST_F(PanelWindow, FocusOnlyOnRequestAndUntilItIsLost) {
  ASSERT_TRUE(shell::panel_show(*app));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window("panel"))); }));
  // The window manager gives the main window the focus it was shown with in its own time; granted
  // after the panel's request, it would end the panel's focus before the test could see it.
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(app->window("main")); }));
  shell::on_panel_keyboard(*app);  // on the UI thread: runs at once
  // Both at one moment: a focus change the window manager still had queued from before may take the
  // focus away again at once, and a lost focus rightly ends the panel's accepting it.
  EXPECT_TRUE(pump_until([&] {
    return gtk_window_is_active(app->window("panel")) && gtk_window_get_accept_focus(app->window("panel"));
  }));
  shell::restore_main(*app);
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(app->window("main")); }));
  EXPECT_TRUE(pump_until([&] { return !gtk_window_get_accept_focus(app->window("panel")); }));
}

TEST_F(PanelWindow, MovesToTheNextMonitor) {
  // Two monitors side by side on the one virtual screen, if this X server lets us declare them.
  run("xrandr --setmonitor zonte-left 800/211x1000/264+0+0 none 2>&1; "
      "xrandr --setmonitor zonte-right 800/211x1000/264+800+0 none 2>&1");
  pump_for(300ms);
  auto monitors = ops->monitors();
  ASSERT_TRUE(monitors);
  if (monitors->size() < 2) {
    run("xrandr --delmonitor zonte-left; xrandr --delmonitor zonte-right");
    GTEST_SKIP() << "this X server offers one monitor";
  }
  ASSERT_TRUE(shell::panel_show(*app));
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(app->window("panel"))); }));
  auto first = ops->current_monitor("panel");
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE(pump_until([&] { return docked_on(**first); }));
  shell::move_panel_to_next_monitor(*app);
  EXPECT_TRUE(pump_until([&] {
    auto now = ops->current_monitor("panel");
    return now && *now && (*now)->position != (*first)->position && docked_on(**now);
  }));
  run("xrandr --delmonitor zonte-left; xrandr --delmonitor zonte-right");
}

TEST_F(PanelWindow, GoesWithTheMainWindow) {
  gtk_widget_destroy(GTK_WIDGET(app->window("main")));
  pump_for(100ms);
  EXPECT_FALSE(ops->exists("panel"));
}

}  // namespace
}  // namespace zonte
