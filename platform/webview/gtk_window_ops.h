/*
 * Lets code written against WindowOps drive the windows that a WebviewApp owns. The object keeps
 * no window list of its own, only a reference to the app, so nothing in it goes stale when a
 * window opens or closes. Most calls take a label and hand back a WindowResult, which carries
 * either the value or the reason for failure.
 */
#pragma once
// WindowOps on GTK 3 / GDK for X11: physical pixels are GDK's application pixels times the
// window scale. Windows are found by label in the WebviewApp.

#include "platform/core/window_ops.h"

namespace zonte::webview {

// Only a reference is stored, so the incomplete type is enough here.
class WebviewApp;

class GtkWindowOps final : public WindowOps {
 public:
  explicit GtkWindowOps(WebviewApp& app) : app_(app) {}

  WindowResult<void> create_panel(const PanelWindowSpec& spec) override;
  bool exists(std::string_view label) override;
  WindowResult<bool> is_minimized(std::string_view label) override;
  WindowResult<bool> is_visible(std::string_view label) override;
  WindowResult<void> unminimize(std::string_view label) override;
  WindowResult<bool> is_focused(std::string_view label) override;
  WindowResult<void> minimize(std::string_view label) override;
  WindowResult<void> show_inactive(std::string_view label) override;
  WindowResult<void> show(std::string_view label) override;
  WindowResult<void> hide(std::string_view label) override;
  WindowResult<void> focus(std::string_view label) override;
  WindowResult<void> set_focusable(std::string_view label, bool focusable) override;
  WindowResult<void> destroy(std::string_view label) override;
  WindowResult<PhysicalSize> outer_size(std::string_view label) override;
  WindowResult<PhysicalSize> inner_size(std::string_view label) override;
  WindowResult<PhysicalPosition> outer_position(std::string_view label) override;
  WindowResult<double> scale_factor(std::string_view label) override;
  WindowResult<void> set_size_limits(std::string_view label, const SizeLimits& limits) override;
  WindowResult<void> set_inner_size(std::string_view label, PhysicalSize size) override;
  WindowResult<void> set_outer_position(std::string_view label, PhysicalPosition position) override;
  WindowResult<PhysicalPosition> cursor_position() override;
  // Two layers of answer: the WindowResult reports a failed query, while an empty optional inside
  // it is a successful query that found no monitor.
  WindowResult<std::optional<MonitorInfo>> monitor_at(PhysicalPosition point) override;
  WindowResult<std::optional<MonitorInfo>> current_monitor(std::string_view label) override;
  WindowResult<std::optional<MonitorInfo>> primary_monitor() override;
  WindowResult<std::vector<MonitorInfo>> monitors() override;
  std::optional<std::uint64_t> native_handle(std::string_view label) override;

 private:
  // Not owned. WebviewApp::window_ops() passes itself in and keeps this object inside its own
  // Impl, so the reference lasts as long as the object does.
  WebviewApp& app_;
};

}  // namespace zonte::webview
