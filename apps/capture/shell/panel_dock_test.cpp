/*
 * Checks the docking arithmetic with fixed numbers and no real window. Tables of cases cover the
 * width conversion and the placement, and single checks cover the in-place test, the monitor
 * rotation and the clamp. Monitors come from the fake window helper, whose optional last argument
 * here lowers the height of the work area.
 */
#include "apps/capture/shell/panel_dock.h"

#include "apps/capture/shell/testing/fake_window_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zonte::shell {
namespace {

using testing::monitor;

TEST(PanelDock, TargetWidthFromLogicalWidthAndScale) {
  struct Case {
    double width, scale;
    std::uint32_t expected;
  };
  // Clamping comes before scaling: 100 at 1.25 becomes 240 x 1.25 = 300, and 5000 at 1.5 becomes
  // 640 x 1.5 = 960. The pair 333.4 and 333.0 gives 416.75 and 416.25, on either side of the
  // rounding point.
  const Case cases[] = {
      {320, 1.0, 320},     {320, 1.5, 480},    {321, 1.5, 482},  // 481.5 rounds away from zero
      {333.4, 1.25, 417},  {333.0, 1.25, 416}, {640, 2.0, 1280}, {240, 2.0, 480},
      {239.9, 1.0, 240},   {100, 1.25, 300},   {640.1, 1.0, 640}, {5000, 1.5, 960},
      {std::nan(""), 1.0, 240},                 // a width that is no number is the narrowest
      {320, 0.0, 0},       {320, -1.0, 0},     {320, 1e300, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_inner_width(c.width, c.scale), c.expected) << c.width << " at " << c.scale;
  }
}

TEST(PanelDock, RightEdgeFullHeightPlacement) {
  struct Case {
    const char* what;
    MonitorInfo monitor;
    double width;
    PhysicalSize frame;
    PhysicalSize inner;
    PhysicalPosition position;
  };
  // In the first row x is 1920 - 16 - 480 = 1424 and the height 1080 - 40 - 30 = 1010. In the
  // first wrapping row the sum 6147482760 less 2^32 gives 1852515464.
  const Case cases[] = {
      {"1920 wide, 16 px frame", monitor(0, 0, 1920, 1080, 1.5, 40), 320, {16, 30}, {480, 1010}, {1424, 0}},
      {"scale 1", monitor(0, 0, 1920, 1080, 1.0), 320, {0, 0}, {320, 1080}, {1600, 0}},
      {"scale 1.25", monitor(0, 0, 2560, 1440, 1.25, 48), 333.4, {10, 20}, {417, 1372}, {2133, 0}},
      {"scale 2, widest", monitor(0, 0, 3840, 2160, 2.0), 900, {0, 0}, {1280, 2160}, {2560, 0}},
      {"left of the primary", monitor(-1920, -200, 1920, 1080, 1.0), 320, {16, 0}, {320, 1080}, {-336, -200}},
      {"frame taller than the work area", monitor(0, 0, 800, 20, 1.0), 240, {0, 30}, {240, 0}, {560, 0}},
      {"sum past i32 wraps", monitor(2147483000, 0, 4000000000u, 100, 1.0), 240, {0, 0}, {240, 100},
       {static_cast<std::int32_t>(1852515464), 0}},
      {"negative sum past i32 wraps", monitor(std::numeric_limits<std::int32_t>::min(), 0, 0, 100, 1.0), 240,
       {0, 0}, {240, 100}, {2147483408, 0}},
  };
  for (const Case& c : cases) {
    // An inner size of 1 x 1 makes outer less inner exactly the frame of the row, and no row
    // expects that size, so in_place must be false.
    PanelGeometry panel{{c.frame.width + 1, c.frame.height + 1}, {1, 1}, {7, 7}};
    DockPlan plan = plan_dock(c.monitor, c.width, panel);
    EXPECT_EQ(plan.inner, c.inner) << c.what;
    EXPECT_EQ(plan.position, c.position) << c.what;
    EXPECT_FALSE(plan.in_place) << c.what;
    EXPECT_EQ(plan.limits, (SizeLimits{240, 640, c.inner.height, c.inner.height})) << c.what;
  }
}

TEST(PanelDock, InPlaceOnlyWhenPositionAndInnerSizeBothMatch) {
  const MonitorInfo m = monitor(0, 0, 1920, 1080, 1.0);
  // The frame is 16 x 30, so the target is 320 x 1050 at x = 1920 - 16 - 320 = 1584.
  EXPECT_TRUE(plan_dock(m, 320, {{336, 1080}, {320, 1050}, {1584, 0}}).in_place);
  EXPECT_FALSE(plan_dock(m, 320, {{336, 1080}, {320, 1050}, {1584, 1}}).in_place);
  // The right edge still lies at 1583 + 337 = 1920, but the inner width is one pixel off, so the
  // panel has to be docked again.
  EXPECT_FALSE(plan_dock(m, 320, {{337, 1080}, {321, 1050}, {1583, 0}}).in_place);
  // A frame reported smaller than the inner area counts as none.
  EXPECT_TRUE(plan_dock(m, 320, {{10, 10}, {320, 1080}, {1600, 0}}).in_place);
}

TEST(PanelDock, NextMonitorRotation) {
  // Rotation follows the order of the list, not the screen: the third monitor lies left of the
  // first.
  const std::vector<MonitorInfo> three = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024),
                                          monitor(-1280, 0, 1280, 1024)};
  EXPECT_EQ(next_monitor_index(three, PhysicalPosition{0, 0}), 1u);
  EXPECT_EQ(next_monitor_index(three, PhysicalPosition{1920, 0}), 2u);
  EXPECT_EQ(next_monitor_index(three, PhysicalPosition{-1280, 0}), 0u);  // C goes to A
  EXPECT_EQ(next_monitor_index(three, PhysicalPosition{5, 5}), 1u);      // not in the list: B
  EXPECT_EQ(next_monitor_index(three, std::nullopt), 1u);
  // Two monitors at one corner (mirrored): the first match decides.
  const std::vector<MonitorInfo> mirrored = {monitor(0, 0, 1920, 1080), monitor(0, 0, 1920, 1080)};
  // Index 0 matches, so the answer is 1; matching the last entry would wrap to 0.
  EXPECT_EQ(next_monitor_index(mirrored, PhysicalPosition{0, 0}), 1u);
}

TEST(PanelDock, ClampKeepsFractionsInsideTheLimits) {
  // The clamp does not round, so a fractional logical width comes back unchanged.
  EXPECT_EQ(clamp_panel_width(333.25), 333.25);
  EXPECT_EQ(clamp_panel_width(-5), 240);
  EXPECT_EQ(clamp_panel_width(std::numeric_limits<double>::infinity()), 640);
}

}  // namespace
}  // namespace zonte::shell
