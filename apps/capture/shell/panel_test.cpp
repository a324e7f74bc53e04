/*
 * Runs the panel's window code against windows and monitors held in memory, then compares the
 * window state, the log of changes and the saved panel.json with exact values. The fixture creates
 * a visible main window and the panel before each test; a test then sets monitors, pointer and
 * failures directly on app.ops, calls the shell functions and reads the outcome. Because
 * take_changes empties the log, calling it before a step limits the next comparison to that step.
 * Names put in failing stay in force until the test replaces or clears them.
 */
#include "apps/capture/shell/panel.h"

#include "apps/capture/shell/testing/fake_window_ops.h"
#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"

#include <gtest/gtest.h>

namespace zonte::shell {
namespace {

using testing::FakeWindow;
using testing::monitor;
using testing::WindowedFakeApp;
using Changes = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the fake windows, the change log and the
// generation counter do not carry over from one test to the next.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWindow main;
    main.visible = true;
    app.ops.windows["main"] = main;
    ASSERT_TRUE(create_panel_window(app));
    // Set after the creation, because create_panel stores a fresh FakeWindow. The 16 by 30 frame
    // makes outer and inner sizes differ, and the expected positions and heights below subtract
    // it.
    app.ops.panel().frame = {16, 30};
  }
  // A failing ASSERT leaves only this helper: the calling test goes on, with the failure recorded.
  void store(const std::string& text) {
    ASSERT_TRUE(create_private_folder(app.folders().app_config));
    ASSERT_TRUE(atomic_write(app.folders().app_config / "panel.json", text));
  }
  // Empty when the file cannot be read, which the tests take as nothing saved. Text that is not
  // JSON makes parse throw, which fails the test.
  std::optional<nlohmann::json> stored() {
    auto text = read_whole_file(app.folders().app_config / "panel.json");
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }

  WindowedFakeApp app;
  // Raised by one in each panel_hide call, even one that returns an error; the tests compare it
  // with the number of calls so far.
  std::atomic<std::uint64_t> generation{0};
};

TEST_F(PanelTest, CreatedHiddenUnfocusableWithItsPageAndHandlers) {
  const PanelWindowSpec& spec = *app.ops.panel_spec;
  EXPECT_EQ(spec.label, "panel");
  EXPECT_EQ(spec.page, "panel.html");
  EXPECT_EQ(spec.title, "Zonte");
  EXPECT_EQ(spec.width_logical, 320);
  EXPECT_EQ(spec.height_logical, 600);
  EXPECT_FALSE(app.ops.panel().visible);
  EXPECT_FALSE(app.ops.panel().focusable);
  EXPECT_TRUE(spec.on_event(PanelWindowEvent::close_requested));  // never closed by the user
  EXPECT_TRUE(app.ops.exists("panel"));

  // A second app is needed here, since the fixture's own app already has its panel.
  testing::WindowedFakeApp failing;
  failing.ops.failing.insert("create_panel");
  EXPECT_EQ(create_panel_window(failing).error(), "create_panel failed");
}

TEST_F(PanelTest, ShowDocksOnTheCursorMonitorWithTheStoredWidthThenShows) {
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080, 1.0, 40), monitor(1920, 0, 2560, 1440, 1.5, 48)};
  // The pointer is on the second monitor while the panel's own monitor and the primary are both
  // the first, so only the pointer can lead to the position expected below.
  app.ops.cursor = PhysicalPosition{2000, 500};
  app.ops.panel().monitor = 0;
  app.ops.primary = 0;
  store(R"({"width": 300})");
  ASSERT_TRUE(panel_show(app));
  EXPECT_EQ(app.ops.take_changes(), (Changes{"set_focusable false panel", "set_size_limits panel",
                                             "set_inner_size panel", "set_outer_position panel", "show panel"}));
  const FakeWindow& p = app.ops.panel();
  // The height fills the work area: 1440 minus a taskbar of 48 is 1392, and the frame takes 30 of
  // that.
  EXPECT_EQ(p.inner, (PhysicalSize{450, 1362}));  // 300 x 1.5; 1392 - 30 frame
  EXPECT_EQ(p.position, (PhysicalPosition{1920 + 2560 - 16 - 450, 0}));
  // The width may vary between 240 and 640, not multiplied by the scale, while the equal height
  // limits pin the height to the docked 1362.
  EXPECT_EQ(*p.limits, (SizeLimits{240, 640, 1362, 1362}));
  EXPECT_TRUE(p.visible);
  EXPECT_FALSE(p.focusable);

  // Already in place: shown again without any size or position change.
  ASSERT_TRUE(panel_show(app));
  EXPECT_EQ(app.ops.take_changes(), (Changes{"set_focusable false panel", "show panel"}));
  EXPECT_EQ(generation.load(), 0u);
}

TEST_F(PanelTest, MonitorChoiceFallsBackToThePanelsMonitorThenThePrimary) {
  // Three monitors side by side with different widths, so the docked x alone tells which one was
  // chosen: 1864 for the second, 2664 for the third.
  app.ops.monitor_list = {monitor(0, 0, 1000, 800), monitor(1000, 0, 1200, 900), monitor(2200, 0, 800, 600)};
  app.ops.cursor = PhysicalPosition{-50, -50};  // over no monitor
  app.ops.panel().monitor = 1;
  app.ops.primary = 2;
  ASSERT_TRUE(panel_show(app));
  EXPECT_EQ(app.ops.panel().position.x, 1000 + 1200 - 16 - 320);

  // A query that fails counts like one that finds no monitor: the choice moves on to the next
  // source instead of returning the error.
  app.ops.failing = {"cursor_position", "current_monitor"};
  ASSERT_TRUE(panel_show(app));
  EXPECT_EQ(app.ops.panel().position.x, 2200 + 800 - 16 - 320);

  app.ops.take_changes();
  app.ops.primary.reset();
  // The monitor is chosen before the first window change, so without one not even set_focusable is
  // logged.
  EXPECT_EQ(panel_show(app).error(), "no monitor");
  EXPECT_TRUE(app.ops.take_changes().empty());
}

TEST_F(PanelTest, ShowFailuresAndAMinimisedPanel) {
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080)};
  app.ops.primary = 0;
  app.ops.failing = {"set_inner_size"};
  EXPECT_EQ(panel_show(app).error(), "set_inner_size failed");
  // An error while docking ends the call before show, so the panel never appears at a wrong size.
  EXPECT_FALSE(app.ops.panel().visible);

  app.ops.failing = {"show"};
  EXPECT_EQ(panel_show(app).error(), "show failed");

  app.ops.failing.clear();
  app.ops.take_changes();
  // The failed show above had already docked the panel, so just two steps remain, and a minimised
  // panel gets no unminimize call.
  app.ops.panel().minimized = true;
  ASSERT_TRUE(panel_show(app));
  EXPECT_EQ(app.ops.take_changes(), (Changes{"set_focusable false panel", "show panel"}));

  app.ops.windows.erase("panel");
  EXPECT_EQ(panel_show(app).error(), "panel window missing");
}

TEST_F(PanelTest, StoredWidthReading) {
  struct Case {
    std::optional<std::string> file;
    double width;
  };
  // Numbers are clamped to 240 to 640: -3 becomes 240 and 1e9 becomes 640. A missing file, a
  // missing key, a wrong type, a top level that is no object and broken JSON all give the default
  // 320.
  const Case cases[] = {
      {std::nullopt, 320},          {R"({"width": 300})", 300},      {R"({"width": 333.25})", 333.25},
      {R"({"width": -3})", 240},    {R"({"width": 1e9})", 640},      {R"({"width": "wide"})", 320},
      {R"({"other": 1})", 320},     {R"([300])", 320},                {"{not json", 320},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, so that the case without a file really runs without one.
    std::filesystem::remove(app.folders().app_config / "panel.json");
    if (c.file) store(*c.file);
    EXPECT_EQ(stored_panel_width(app), c.width) << c.file.value_or("(no file)");
  }
  app.forget_folders();
  EXPECT_EQ(stored_panel_width(app), 320);
}

TEST_F(PanelTest, HideSavesTheWidthHidesAndBringsMainForward) {
  // The extra key shows that saving changes the width inside the existing object and keeps what
  // else is stored there.
  store(R"({"width": 300, "kept": true})");
  app.ops.panel().visible = true;
  app.ops.panel().inner = {500, 900};
  app.ops.panel().scale = 1.5;
  app.ops.windows["main"].visible = false;
  ASSERT_TRUE(panel_hide(app, generation));
  EXPECT_EQ(generation.load(), 1u);
  auto saved = stored();
  ASSERT_TRUE(saved);
  EXPECT_DOUBLE_EQ((*saved)["width"].get<double>(), 500 / 1.5);  // fractional widths stay fractional
  EXPECT_EQ((*saved)["kept"], true);
  EXPECT_FALSE(app.ops.panel().visible);
  EXPECT_TRUE(app.ops.windows["main"].visible);
  EXPECT_TRUE(app.ops.windows["main"].focused);

  // Main already gone: still a success.
  app.ops.windows.erase("main");
  EXPECT_TRUE(panel_hide(app, generation));
  EXPECT_EQ(generation.load(), 2u);

  // This third call fails but still counts, which is why the generation is 4 after the fourth.
  app.ops.failing = {"hide"};
  EXPECT_EQ(panel_hide(app, generation).error(), "hide failed");

  // The generation moves even when the panel is missing.
  app.ops.windows.erase("panel");
  EXPECT_EQ(panel_hide(app, generation).error(), "panel window missing");
  EXPECT_EQ(generation.load(), 4u);
}

TEST_F(PanelTest, HideWithAnUnreadableSizeSavesNothing) {
  // Without the scale the physical width cannot be turned into a logical one, so the save is
  // skipped and the hide still succeeds.
  app.ops.failing = {"scale_factor"};
  ASSERT_TRUE(panel_hide(app, generation));
  EXPECT_FALSE(stored());
}

TEST_F(PanelTest, MoveToNextMonitorSavesThenDocksOnTheNextOne) {
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080)};
  app.ops.panel().monitor = 0;
  move_panel_to_next_monitor(app);
  EXPECT_TRUE(app.ops.take_changes().empty());
  EXPECT_FALSE(stored());  // one monitor: nothing written

  // The order of this list, not the place on the desktop, decides what comes next: from index 2 it
  // wraps round to index 0.
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024, 2.0), monitor(-1280, 0, 1280, 1024)};
  app.ops.panel().monitor = 2;
  app.ops.panel().inner = {300, 900};
  app.ops.panel().visible = true;
  move_panel_to_next_monitor(app);
  EXPECT_EQ(stored()->at("width"), 300);
  EXPECT_EQ(app.ops.panel().position, (PhysicalPosition{1920 - 16 - 300, 0}));  // C goes to A
  EXPECT_TRUE(app.ops.panel().visible);
  EXPECT_FALSE(app.ops.panel().focusable);

  app.ops.failing = {"current_monitor"};  // unknown monitor: the second one
  move_panel_to_next_monitor(app);
  // The saved logical width of 300 is 600 pixels at this monitor's scale of 2.0, so x is 2584.
  EXPECT_EQ(app.ops.panel().position, (PhysicalPosition{1920 + 1280 - 16 - 600, 0}));
}

TEST_F(PanelTest, PanelWindowEventsRedockAndDropFocusability) {
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080)};
  app.ops.panel().monitor = 0;
  store(R"({"width": 400})");
  // The user dragged the panel narrower: its own width is kept.
  app.ops.panel().inner = {250, 500};
  app.ops.panel().position = {100, 100};
  EXPECT_FALSE(on_panel_window_event(app, PanelWindowEvent::moved));
  // The width of 250 stays although 400 is stored; the height is corrected to 1080 minus the 30 of
  // the frame.
  EXPECT_EQ(app.ops.panel().inner, (PhysicalSize{250, 1050}));
  EXPECT_EQ(app.ops.panel().position, (PhysicalPosition{1920 - 16 - 250, 0}));
  // The docking raises move and resize events again; in place they change nothing.
  app.ops.take_changes();
  EXPECT_FALSE(on_panel_window_event(app, PanelWindowEvent::resized));
  EXPECT_TRUE(app.ops.take_changes().empty());
  // A scale change docks with the stored width.
  EXPECT_FALSE(on_panel_window_event(app, PanelWindowEvent::scale_changed));
  EXPECT_EQ(app.ops.panel().inner.width, 400u);

  // The panel is normally unfocusable, so focus_panel has to make it focusable first; the fake's
  // focus has no effect otherwise. Losing the focus takes that back.
  focus_panel(app);
  EXPECT_TRUE(app.ops.panel().focused);
  EXPECT_TRUE(app.ops.panel().focusable);
  on_panel_window_event(app, PanelWindowEvent::focus_gained);
  EXPECT_TRUE(app.ops.panel().focusable);
  on_panel_window_event(app, PanelWindowEvent::focus_lost);
  EXPECT_FALSE(app.ops.panel().focusable);
  EXPECT_TRUE(on_panel_window_event(app, PanelWindowEvent::close_requested));

  on_main_destroyed(app);
  EXPECT_FALSE(app.ops.exists("panel"));
  // The answers do not depend on the window: a close is still prevented and a move still is not,
  // with the panel gone.
  EXPECT_TRUE(on_panel_window_event(app, PanelWindowEvent::close_requested));
  EXPECT_FALSE(on_panel_window_event(app, PanelWindowEvent::moved));
}

TEST_F(PanelTest, MainWindowRestoreAndPresent) {
  // The map keeps this reference valid until the entry is erased near the end; main must not be
  // used after that.
  FakeWindow& main = app.ops.windows["main"];
  main.minimized = true;
  main.visible = false;
  EXPECT_TRUE(main_present(app));
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  EXPECT_TRUE(main_present(app));  // already in front: still true

  // A failing step is skipped and the rest still runs.
  main.minimized = true;
  main.focused = false;
  app.ops.failing = {"unminimize"};
  restore_main(app);
  EXPECT_TRUE(main.focused);

  app.ops.take_changes();
  // unminimize is still set to fail, and a failed operation is not logged, so the empty log means
  // that no change succeeded.
  main_restore(app, false);
  main_restore(app, true);
  EXPECT_TRUE(app.ops.take_changes().empty());

  EXPECT_EQ(main_window_handle(app), 0x4200001u);
  EXPECT_TRUE(panel_is_visible(app) == false);
  app.ops.windows.erase("main");
  EXPECT_EQ(main_window_handle(app), std::nullopt);
  // With no main window there is nothing to bring forward, and the answer is still true.
  EXPECT_TRUE(main_present(app));
}

TEST_F(PanelTest, SmallStepsForScreenshots) {
  // No monitor is set up here: showing in place does not dock, so it needs none.
  show_panel_in_place(app);
  EXPECT_TRUE(panel_is_visible(app));
  EXPECT_EQ(app.ops.take_changes(), (Changes{"set_focusable false panel", "show panel"}));
  hide_panel(app);
  EXPECT_FALSE(panel_is_visible(app));
  // A visibility that cannot be read counts as hidden, although the panel has just been shown.
  app.ops.failing = {"is_visible"};
  show_panel_in_place(app);
  EXPECT_FALSE(panel_is_visible(app));
}

TEST_F(PanelTest, PanelRequestsArePostedToTheUiThreadAndNotWaitedFor) {
  app.ops.monitor_list = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1920, 1080)};
  app.ops.panel().monitor = 0;
  app.ops.windows["main"].minimized = true;
  on_panel_move_display(app);
  on_panel_show_main(app);
  on_panel_keyboard(app);
  EXPECT_TRUE(app.ops.take_changes().empty());
  // Nothing has changed up to here because the three requests are only queued; this call runs them
  // on the test's own terms and returns how many ran.
  EXPECT_EQ(app.run_ui_pending(), 3u);
  EXPECT_EQ(app.ops.panel().position.x, 1920 + 1920 - 16 - 320);
  EXPECT_FALSE(app.ops.windows["main"].minimized);
  EXPECT_TRUE(app.ops.panel().focused);
}

}  // namespace
}  // namespace zonte::shell
