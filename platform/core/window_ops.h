#pragma once
// The window operations the back end needs of the shell, in physical pixels. Only the UI thread
// calls them. The webview shell implements them on GTK/GDK (X11); tests use a fake. Every query
// or change may fail with the shell's own error text.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;       // top-left corner of the whole monitor
  PhysicalSize size;
  PhysicalPosition work_position;  // the part not covered by panels and docks
  PhysicalSize work_size;
  double scale = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

// Limits the user's resizing: widths in logical pixels, heights in physical pixels.
struct SizeLimits {
  double min_width_logical = 0;
  double max_width_logical = 0;
  std::uint32_t min_height = 0;
  std::uint32_t max_height = 0;
  bool operator==(const SizeLimits&) const = default;
};

// What happens to the side panel window that the back end reacts to.
enum class PanelWindowEvent { moved, resized, scale_changed, focus_lost, focus_gained, close_requested };

struct PanelWindowSpec {
  std::string label;
  std::string page;
  std::string title;
  double width_logical = 0;
  double height_logical = 0;
  // Window events of the panel; for close_requested the answer true keeps the window open.
  std::function<bool(PanelWindowEvent)> on_event;
  // The panel page's "panel:keyboard" request, heard from any source.
  std::function<void()> on_keyboard;
};

template <class T>
using WindowResult = std::expected<T, std::string>;

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Creates the side panel hidden, always on top, out of the taskbar, unfocused and unable to
  // take focus, resizable but neither minimisable, maximisable nor closable, without a menu bar.
  virtual WindowResult<void> create_panel(const PanelWindowSpec& spec) = 0;

  virtual bool exists(std::string_view label) = 0;
  virtual WindowResult<bool> is_minimized(std::string_view label) = 0;
  virtual WindowResult<bool> is_visible(std::string_view label) = 0;
  virtual WindowResult<void> unminimize(std::string_view label) = 0;
  virtual WindowResult<void> show(std::string_view label) = 0;
  virtual WindowResult<void> hide(std::string_view label) = 0;
  virtual WindowResult<void> focus(std::string_view label) = 0;
  virtual WindowResult<void> set_focusable(std::string_view label, bool focusable) = 0;
  virtual WindowResult<void> destroy(std::string_view label) = 0;

  virtual WindowResult<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual WindowResult<PhysicalSize> inner_size(std::string_view label) = 0;
  virtual WindowResult<PhysicalPosition> outer_position(std::string_view label) = 0;
  virtual WindowResult<double> scale_factor(std::string_view label) = 0;
  virtual WindowResult<void> set_size_limits(std::string_view label, const SizeLimits& limits) = 0;
  virtual WindowResult<void> set_inner_size(std::string_view label, PhysicalSize size) = 0;
  virtual WindowResult<void> set_outer_position(std::string_view label, PhysicalPosition position) = 0;

  virtual WindowResult<PhysicalPosition> cursor_position() = 0;
  virtual WindowResult<std::optional<MonitorInfo>> monitor_at(PhysicalPosition point) = 0;
  virtual WindowResult<std::optional<MonitorInfo>> current_monitor(std::string_view label) = 0;
  virtual WindowResult<std::optional<MonitorInfo>> primary_monitor() = 0;
  virtual WindowResult<std::vector<MonitorInfo>> monitors() = 0;

  // The window system's own id of the window (the X11 window id), if it has one.
  virtual std::optional<std::uint64_t> native_handle(std::string_view label) = 0;

  // Moving a window out of the way during a screen capture and back. A shell without them
  // answers with a failure, which the capture discards.
  virtual WindowResult<bool> is_focused(std::string_view) { return std::unexpected(std::string("not supported")); }
  virtual WindowResult<void> minimize(std::string_view) { return std::unexpected(std::string("not supported")); }
  // Minimises without giving the focus to anything of ours: the focused window keeps it.
  virtual WindowResult<void> minimize_inactive(std::string_view label) { return minimize(label); }
  // Shows (and un-minimises) without taking the focus from whoever has it.
  virtual WindowResult<void> show_inactive(std::string_view label) { return show(label); }
};

// Brings a window back: out of the minimised state, shown, focused. A failing step is skipped and
// the next one still runs; a missing window is left alone.
inline void restore_window(WindowOps& ops, std::string_view label) {
  if (!ops.exists(label)) return;
  if (auto minimized = ops.is_minimized(label); minimized && *minimized) (void)ops.unminimize(label);
  if (auto visible = ops.is_visible(label); visible && !*visible) (void)ops.show(label);
  (void)ops.focus(label);
}

}  // namespace zonte
