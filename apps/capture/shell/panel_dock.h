#pragma once
// The side panel's docking arithmetic, free of any window: where the panel goes against the right
// edge of a monitor's work area, and which monitor comes next. Widths that are kept or passed
// around are logical pixels; everything placed on the screen is physical pixels.

#include "platform/core/window_ops.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zonte::shell {

inline constexpr double kNarrowestPanel = 240.0;
inline constexpr double kWidestPanel = 640.0;
inline constexpr double kDefaultPanelWidth = 320.0;

// Larger of 240 and the value, then smaller of 640 and that (NaN ends up at 240).
double clamp_panel_width(double logical_width);

// round(clamped width x scale), halves away from zero, limited to the unsigned 32-bit range.
std::uint32_t target_inner_width(double logical_width, double scale);

struct PanelGeometry {
  PhysicalSize outer;
  PhysicalSize inner;
  PhysicalPosition outer_position;
};

struct DockPlan {
  PhysicalSize inner;         // W x H
  PhysicalPosition position;  // X, Y of the outer frame
  bool in_place = false;      // already there: send no change at all
  SizeLimits limits;
};

// The panel's frame spans the work area's full height and its right outer edge lies on the work
// area's right edge. X wraps like 32-bit arithmetic would, computed without signed overflow.
DockPlan plan_dock(const MonitorInfo& monitor, double logical_width, const PanelGeometry& panel);

// The monitor after the one at `current` (matched by top-left corner, first match), wrapping
// around; 1 when the current one is unknown or not in the list. Needs at least two monitors.
std::size_t next_monitor_index(std::span<const MonitorInfo> monitors, std::optional<PhysicalPosition> current);

}  // namespace zonte::shell
