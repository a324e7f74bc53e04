/*
 * Turns a monitor, a wished width and the panel's measured geometry into a DockPlan by arithmetic
 * alone, keeping no state. plan_dock gets the physical width from target_inner_width and takes the
 * frame, outer less inner size, off the work area to find the height and left edge.
 * next_monitor_index is independent of this and only picks from a list.
 */
#include "apps/capture/shell/panel_dock.h"

#include <algorithm>
#include <cmath>

namespace zonte::shell {

namespace {

std::uint32_t saturating_difference(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// Two's-complement narrowing of a 64-bit value, as a 32-bit signed sum would wrap.
std::int32_t wrap_i32(std::int64_t value) {
  // For example, 2147483648 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFF'FFFFu));
}

}  // namespace

double clamp_panel_width(double logical_width) {
  // The argument order matters: std::max returns its first argument when the comparison with NaN
  // is false, which yields 240.
  return std::min(kWidestPanel, std::max(kNarrowestPanel, logical_width));
}

std::uint32_t target_inner_width(double logical_width, double scale) {
  const double physical = std::round(clamp_panel_width(logical_width) * scale);
  // Catches a zero, negative or NaN scale before the cast, which is undefined for values out of
  // range.
  if (std::isnan(physical) || physical <= 0) return 0;
  if (physical >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(physical);
}

DockPlan plan_dock(const MonitorInfo& monitor, double logical_width, const PanelGeometry& panel) {
  const std::uint32_t width = target_inner_width(logical_width, monitor.scale);
  const std::uint32_t frame_width = saturating_difference(panel.outer.width, panel.inner.width);
  const std::uint32_t frame_height = saturating_difference(panel.outer.height, panel.inner.height);
  const std::uint32_t height = saturating_difference(monitor.work_size.height, frame_height);
  // With a work area 1920 wide at 0, a 16 pixel frame and width 480, x is 1424.
  const std::int64_t x = std::int64_t{monitor.work_position.x} + std::int64_t{monitor.work_size.width} -
                         std::int64_t{frame_width} - std::int64_t{width};
  DockPlan plan;
  plan.inner = {width, height};
  plan.position = {wrap_i32(x), monitor.work_position.y};
  plan.in_place = panel.outer_position == plan.position && panel.inner == plan.inner;
  plan.limits = {kNarrowestPanel, kWidestPanel, height, height};
  return plan;
}

std::size_t next_monitor_index(std::span<const MonitorInfo> monitors, std::optional<PhysicalPosition> current) {
  if (monitors.size() < 2) return 0;
  if (current) {
    for (std::size_t k = 0; k < monitors.size(); ++k) {
      if (monitors[k].position == *current) return (k + 1) % monitors.size();
    }
  }
  return 1;
}

}  // namespace zonte::shell
