/*
 * Tests the capture flow at two levels. The CaptureAside tests drive capture_aside with
 * RecordingSteps, which logs step names and checks snapshots, on an io_context run by the test's
 * own thread. The CaptureAsideUi tests use UiAsideSteps on the UI thread of a fake app and compare
 * the window changes it recorded. In both, raising the generation counter plays the part of the
 * panel being dismissed, and the order of the entries is part of what is compared.
 */
#include "apps/capture/screenshot/aside.h"

#include "apps/capture/shell/testing/fake_window_ops.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::screenshot {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

testing::FakeWindow fake_window(bool visible, bool focused, bool focusable = true) {
  testing::FakeWindow w;
  w.visible = visible;
  w.focused = focused;
  w.focusable = focusable;
  return w;
}


// Records every step; guarded steps answer whether the counter still holds their snapshot.
class RecordingSteps final : public AsideSteps {
 public:
  RecordingSteps(std::atomic<std::uint64_t>& generation, bool panel, MainWindowState main)
      : generation_(generation), panel_(panel), main_(main) {}
  // Public so that the capture lambdas can add their own entry, which places the capture among the
  // steps.
  std::vector<std::string> log;

  // Called from panel_visible, the first step, when capture_aside has already read its snapshot;
  // raising the counter here makes the later guarded steps refuse.
  std::function<void()> on_first_step;
  awaitable<bool> panel_visible() override {
    log.push_back("panel_visible");
    if (on_first_step) on_first_step();
    co_return panel_;
  }
  awaitable<MainWindowState> main_state() override {
    log.push_back("main_state");
    co_return main_;
  }
  awaitable<bool> hide_panel(std::uint64_t s) override { co_return guarded("hide_panel", s); }
  awaitable<bool> minimize_main(std::uint64_t s) override { co_return guarded("minimize_main", s); }
  awaitable<bool> minimize_main_inactive(std::uint64_t s) override { co_return guarded("minimize_main_inactive", s); }
  awaitable<bool> show_main_inactive(std::uint64_t s) override { co_return guarded("show_main_inactive", s); }
  awaitable<void> restore_main() override {
    log.push_back("restore_main");
    co_return;
  }
  awaitable<bool> show_panel(std::uint64_t s) override { co_return guarded("show_panel", s); }

 private:
  // Compares counter and snapshot as guarded_ui_step does. A refused step is logged with a suffix,
  // so a test can tell it from a step that was not tried.
  bool guarded(const std::string& name, std::uint64_t snapshot) {
    const bool acts = generation_.load() == snapshot;
    log.push_back(name + (acts ? "" : " (refused)"));
    return acts;
  }
  std::atomic<std::uint64_t>& generation_;
  bool panel_;
  MainWindowState main_;
};

struct RunResult {
  std::vector<std::string> log;
  ScreenshotOutcome outcome;
  std::chrono::steady_clock::duration took;
};

RunResult run_aside(bool panel, MainWindowState main, bool raise_during_capture, bool raise_before = false) {
  boost::asio::io_context io;
  // The snapshot is therefore 5, and a raise to 6 makes steps holding 5 refuse.
  std::atomic<std::uint64_t> generation{5};
  RecordingSteps steps(generation, panel, main);
  // As if panel_hide came right after the run took its snapshot.
  if (raise_before) steps.on_first_step = [&] { generation.fetch_add(1); };
  const auto start = std::chrono::steady_clock::now();
  PreparedCapture capture = [&]() -> awaitable<ScreenshotOutcome> {
    steps.log.push_back("capture");
    if (raise_during_capture) generation.fetch_add(1);
    co_return OutcomeWord::no_image;
  };
  auto future = boost::asio::co_spawn(io, capture_aside(steps, generation, capture, 50ms), boost::asio::use_future);
  // Has to come before get, as this thread is the one that executes the coroutine.
  io.run();
  RunResult r{steps.log, future.get(), std::chrono::steady_clock::now() - start};
  return r;
}

constexpr MainWindowState kOffScreen{false, false, true, false};
constexpr MainWindowState kFocused{true, false, true, true};
constexpr MainWindowState kUnfocused{true, false, true, false};
// Visible, present and focused, so the minimized flag alone keeps it from being moved.
constexpr MainWindowState kMinimized{true, true, true, true};

TEST(CaptureAside, DecisionTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    bool panel;
    MainWindowState main;
    bool raised;
    V expected;
  };
  // Worked through for "both, unfocused, raised": the panel is hidden and the main window
  // minimised with snapshot 5, the capture raises the counter to 6, so the main window comes back
  // by restore_main instead of show_main_inactive, and show_panel is not called. In "main missing"
  // visible is true but present is false, which is enough to leave the window alone.
  const std::vector<Case> cases = {
      {"nothing on screen", false, kOffScreen, false, V{"panel_visible", "main_state", "capture"}},
      {"nothing on screen, raised", false, kOffScreen, true, V{"panel_visible", "main_state", "capture"}},
      {"panel only", true, kMinimized, false,
       V{"panel_visible", "main_state", "hide_panel", "capture", "show_panel"}},
      {"panel only, raised", true, kMinimized, true, V{"panel_visible", "main_state", "hide_panel", "capture"}},
      {"main focused", false, kFocused, false,
       V{"panel_visible", "main_state", "minimize_main", "capture", "restore_main"}},
      {"main focused, raised", false, kFocused, true,
       V{"panel_visible", "main_state", "minimize_main", "capture", "restore_main"}},
      {"main unfocused", false, kUnfocused, false,
       V{"panel_visible", "main_state", "minimize_main_inactive", "capture", "show_main_inactive"}},
      {"main unfocused, raised", false, kUnfocused, true,
       V{"panel_visible", "main_state", "minimize_main_inactive", "capture", "restore_main"}},
      {"both, focused", true, kFocused, false,
       V{"panel_visible", "main_state", "hide_panel", "minimize_main", "capture", "restore_main", "show_panel"}},
      {"both, focused, raised", true, kFocused, true,
       V{"panel_visible", "main_state", "hide_panel", "minimize_main", "capture", "restore_main"}},
      {"both, unfocused", true, kUnfocused, false,
       V{"panel_visible", "main_state", "hide_panel", "minimize_main_inactive", "capture", "show_main_inactive",
         "show_panel"}},
      {"both, unfocused, raised", true, kUnfocused, true,
       V{"panel_visible", "main_state", "hide_panel", "minimize_main_inactive", "capture", "restore_main"}},
      {"main not visible", false, MainWindowState{false, false, true, true}, false,
       V{"panel_visible", "main_state", "capture"}},
      {"main missing", false, MainWindowState{true, false, false, true}, false,
       V{"panel_visible", "main_state", "capture"}},
  };
  for (const Case& c : cases) {
    RunResult r = run_aside(c.panel, c.main, c.raised);
    EXPECT_EQ(r.log, c.expected) << c.name;
    EXPECT_EQ(std::get<OutcomeWord>(r.outcome), OutcomeWord::no_image) << c.name;
    // The first two entries are the queries, so a third other than "capture" means a window was
    // moved and the 50 ms settle time must have passed.
    const bool moved = c.expected.size() > 2 && c.expected[2] != "capture";
    if (moved) EXPECT_GE(r.took, 50ms) << c.name;
  }
}

TEST(CaptureAside, ACounterRaisedBeforeTheStepsMovesNothingAndWaitsNot) {
  RunResult r = run_aside(true, kFocused, false, true);
  // The counter goes from 5 to 6 during panel_visible. Both window steps refuse, so nothing counts
  // as moved: no settle wait, and no restore step after the capture.
  EXPECT_EQ(r.log, (std::vector<std::string>{"panel_visible", "main_state", "hide_panel (refused)",
                                             "minimize_main (refused)", "capture"}));
  EXPECT_LT(r.took, 50ms);
}

TEST(CaptureAside, AFaultInTheCaptureComesAfterTheWindowsAreBack) {
  boost::asio::io_context io;
  std::atomic<std::uint64_t> generation{0};
  RecordingSteps steps(generation, true, kFocused);
  PreparedCapture capture = [&]() -> awaitable<ScreenshotOutcome> {
    steps.log.push_back("capture");
    throw std::runtime_error("tool exploded");
    // Not reached, but a co_return makes the lambda a coroutine, so the exception comes out of
    // awaiting the capture and not out of calling it.
    co_return OutcomeWord::unavailable;
  };
  auto future = boost::asio::co_spawn(io, capture_aside(steps, generation, capture, 1ms), boost::asio::use_future);
  io.run();
  EXPECT_THROW(future.get(), std::runtime_error);
  EXPECT_EQ(steps.log, (std::vector<std::string>{"panel_visible", "main_state", "hide_panel", "minimize_main",
                                                 "capture", "restore_main", "show_panel"}));
}

// The real steps on the UI thread of a FakeApp with windows in memory.
struct WindowRig {
  testing::WindowedFakeApp app{FakeApp::Options{.ui_thread = true}};
  // guarded_ui_step refuses when there is no ScreenshotState, so without this no window would be
  // moved aside.
  WindowRig() { app.states().manage(std::make_shared<ScreenshotState>()); }
  ScreenshotState& state() { return app.state<ScreenshotState>(); }
  template <class F>
  auto on_ui(F f) {
    return *app.run_on_ui(std::move(f), 5s);
  }
  std::vector<std::string> run(std::function<void()> during = {}) {
    PreparedCapture capture = [this, during]() -> awaitable<ScreenshotOutcome> {
      // Waits for the UI thread before the capture ends, so a raise made here is seen by the check
      // that follows the capture.
      if (during) on_ui(during);
      co_return OutcomeWord::cancelled;
    };
    UiAsideSteps steps(app);
    auto future = boost::asio::co_spawn(app.runtime(), capture_aside(steps, state().panel_generation, capture, 1ms),
                                        boost::asio::use_future);
    // get blocks until the flow is over, which keeps the local steps alive for as long as the
    // coroutine refers to it.
    EXPECT_EQ(std::get<OutcomeWord>(future.get()), OutcomeWord::cancelled);
    // Read on the UI thread, where the steps make the changes. A second run gets just its own
    // changes, as the list is taken each time.
    return on_ui([this] { return app.ops.take_changes(); });
  }
};

TEST(CaptureAsideUi, PanelAndFocusedMainGoAsideAndComeBack) {
  WindowRig rig;
  rig.on_ui([&] {
    rig.app.ops.windows["panel"] = fake_window(true, false, false);
    rig.app.ops.windows["main"] = fake_window(true, true);
    return 0;
  });
  // The unminimize and focus entries come from app.restore_main(), the way back for a main window
  // that had the focus. The panel is made non-focusable again before it is shown.
  EXPECT_EQ(rig.run(), (std::vector<std::string>{"set_focusable false panel", "hide panel", "minimize main",
                                                 "unminimize main", "focus main", "set_focusable false panel",
                                                 "show panel"}));
  rig.on_ui([&] {
    EXPECT_TRUE(rig.app.ops.windows["panel"].visible);
    EXPECT_FALSE(rig.app.ops.windows["main"].minimized);
    return 0;
  });
}

TEST(CaptureAsideUi, AnUnfocusedMainComesBackWithoutTakingTheFocusAndPanelHideKeepsThePanelAway) {
  WindowRig rig;
  rig.on_ui([&] {
    rig.app.ops.windows["panel"] = fake_window(true, false, false);
    rig.app.ops.windows["main"] = fake_window(true, false);
    return 0;
  });
  EXPECT_EQ(rig.run(), (std::vector<std::string>{"set_focusable false panel", "hide panel", "minimize_inactive main",
                                                 "show_inactive main", "set_focusable false panel", "show panel"}));
  // Puts the main window on screen for the second run, which would leave a minimised or hidden one
  // alone.
  rig.on_ui([&] {
    rig.app.ops.windows["main"].minimized = false;
    rig.app.ops.windows["main"].visible = true;
    return 0;
  });
  // panel_hide during the capture: main comes back focused, the panel stays hidden.
  auto changes = rig.run([&] { rig.state().panel_generation.fetch_add(1); });
  // The raise rules out show_main_inactive, so restore_main brings the window back with the focus,
  // and no "show panel" follows.
  EXPECT_EQ(changes, (std::vector<std::string>{"set_focusable false panel", "hide panel", "minimize_inactive main",
                                               "unminimize main", "focus main"}));
}

TEST(CaptureAsideUi, AMainWhoseStateCannotBeReadIsLeftAlone) {
  WindowRig rig;
  rig.on_ui([&] {
    rig.app.ops.windows["main"] = fake_window(true, true);
    // With is_minimized failing, main_state reports the window as minimised, so capture_aside does
    // not move it.
    rig.app.ops.failing.insert("is_minimized");
    return 0;
  });
  EXPECT_EQ(rig.run(), std::vector<std::string>());
}

}  // namespace
}  // namespace zonte::screenshot
