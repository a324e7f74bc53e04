/*
 * Keeps each window as a plain record under its label and answers the WindowOps calls from those
 * records. Tests fill the public fields directly, hand a WindowedFakeApp to the code under test
 * and then read the fields and the log back. Most calls go through query, which reads one field,
 * or change, which logs and then edits the record; both look in failing before they look for the
 * window. No lock guards this state, so a test must not touch it while another thread uses it.
 */
#pragma once
// Test support: windows and monitors in memory behind WindowOps. Changes are logged by name, a
// resize keeps the frame around the inner size, and any operation can be made to fail.

#include "platform/core/fake_app.h"
#include "platform/core/window_ops.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zonte::testing {

// Writing these fields directly changes the window without a log entry and without the checks in
// change, which is how tests set up a starting state.
struct FakeWindow {
  bool minimized = false;
  bool visible = false;
  bool focusable = true;
  // Held per window: focusing one window does not clear the flag of another.
  bool focused = false;
  PhysicalSize frame{0, 0};  // outer minus inner
  PhysicalSize inner{320, 600};
  PhysicalPosition position{0, 0};
  // Changes only when a test sets it; moving the window to a monitor with another scale leaves it
  // as it was.
  double scale = 1.0;
  // Recorded for tests to compare, not enforced: set_inner_size accepts sizes outside them.
  std::optional<SizeLimits> limits;
  // set_outer_position keeps this up to date. Unset, or past the end of the list, it reads as no
  // monitor.
  std::optional<std::size_t> monitor;  // index into monitors
};

class FakeWindowOps : public WindowOps {
 public:
  // std::less<> lets a string_view look up a label without building a string first.
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<MonitorInfo> monitor_list;
  std::optional<PhysicalPosition> cursor;
  std::optional<std::size_t> primary;
  // Holds the bare operation name: "set_focusable" makes both the true and the false form fail.
  std::set<std::string, std::less<>> failing;  // operation names that fail with "<name> failed"
  std::vector<std::string> changes;            // "set_size_limits panel", ...
  std::optional<PanelWindowSpec> panel_spec;

  WindowResult<void> create_panel(const PanelWindowSpec& spec) override {
    if (auto f = fail("create_panel")) return std::unexpected(*f);
    // Kept whole, so that tests can check its values and call its on_event as the window system
    // would.
    panel_spec = spec;
    // A panel starts hidden and unfocusable whatever the spec says, and replaces an earlier window
    // of the same label. Creation adds nothing to changes.
    FakeWindow w;
    w.focusable = false;
    windows[spec.label] = w;
    return {};
  }
  bool exists(std::string_view label) override { return windows.contains(label); }
  WindowResult<bool> is_minimized(std::string_view l) override { return query(l, "is_minimized", &FakeWindow::minimized); }
  WindowResult<bool> is_visible(std::string_view l) override { return query(l, "is_visible", &FakeWindow::visible); }
  WindowResult<void> unminimize(std::string_view l) override {
    return change(l, "unminimize", [](FakeWindow& w) { w.minimized = false; });
  }
  WindowResult<void> show(std::string_view l) override {
    return change(l, "show", [](FakeWindow& w) { w.visible = true; });
  }
  WindowResult<void> hide(std::string_view l) override {
    return change(l, "hide", [](FakeWindow& w) { w.visible = false; });
  }
  WindowResult<void> focus(std::string_view l) override {
    // Focusing an unfocusable window succeeds and is logged but leaves focused false, so code that
    // forgets set_focusable shows up in the state, not as an error.
    return change(l, "focus", [](FakeWindow& w) { w.focused = w.focusable; });
  }
  WindowResult<void> set_focusable(std::string_view l, bool on) override {
    return change(l, on ? "set_focusable true" : "set_focusable false", [on](FakeWindow& w) { w.focusable = on; });
  }
  WindowResult<void> destroy(std::string_view l) override {
    // The empty action runs only the failure check, the lookup and the logging. The entry is
    // erased afterwards, because change still holds a pointer to it while it runs; references that
    // a test took to the window end here.
    auto r = change(l, "destroy", [](FakeWindow&) {});
    if (r) windows.erase(windows.find(l));
    return r;
  }
  WindowResult<PhysicalSize> outer_size(std::string_view l) override {
    if (auto f = fail("outer_size")) return std::unexpected(*f);
    auto* w = find(l);
    if (w == nullptr) return std::unexpected("no such window");
    // An inner size of 450 by 1362 with a frame of 16 by 30 gives 466 by 1392.
    return PhysicalSize{w->inner.width + w->frame.width, w->inner.height + w->frame.height};
  }
  WindowResult<PhysicalSize> inner_size(std::string_view l) override { return query(l, "inner_size", &FakeWindow::inner); }
  WindowResult<PhysicalPosition> outer_position(std::string_view l) override {
    return query(l, "outer_position", &FakeWindow::position);
  }
  WindowResult<double> scale_factor(std::string_view l) override { return query(l, "scale_factor", &FakeWindow::scale); }
  WindowResult<void> set_size_limits(std::string_view l, const SizeLimits& limits) override {
    return change(l, "set_size_limits", [&](FakeWindow& w) { w.limits = limits; });
  }
  WindowResult<void> set_inner_size(std::string_view l, PhysicalSize size) override {
    return change(l, "set_inner_size", [&](FakeWindow& w) { w.inner = size; });
  }
  WindowResult<void> set_outer_position(std::string_view l, PhysicalPosition p) override {
    return change(l, "set_outer_position", [&](FakeWindow& w) {
      w.position = p;
      for (std::size_t i = 0; i < monitor_list.size(); ++i) {
        const auto& m = monitor_list[i];
        // Only x decides, and the right edge is exclusive: a monitor at -1280 with width 1280 ends
        // at -1. Widening the width to a signed 64-bit value keeps the sum right for negative
        // origins. A position beyond all monitors leaves the old index.
        if (p.x >= m.position.x && p.x < m.position.x + std::int64_t{m.size.width}) w.monitor = i;
      }
    });
  }
  WindowResult<PhysicalPosition> cursor_position() override {
    if (auto f = fail("cursor_position")) return std::unexpected(*f);
    // An unset pointer is an error, unlike a monitor that is not found, which is a success with an
    // empty value.
    if (!cursor) return std::unexpected("no pointer");
    return *cursor;
  }
  WindowResult<std::optional<MonitorInfo>> monitor_at(PhysicalPosition p) override {
    if (auto f = fail("monitor_at")) return std::unexpected(*f);
    for (const auto& m : monitor_list) {
      // Tests both axes against the full monitor, taskbar included, and the first match in list
      // order wins.
      if (p.x >= m.position.x && p.x < m.position.x + std::int64_t{m.size.width} && p.y >= m.position.y &&
          p.y < m.position.y + std::int64_t{m.size.height}) {
        return m;
      }
    }
    return std::optional<MonitorInfo>();
  }
  WindowResult<std::optional<MonitorInfo>> current_monitor(std::string_view l) override {
    if (auto f = fail("current_monitor")) return std::unexpected(*f);
    auto* w = find(l);
    if (w == nullptr) return std::unexpected("no such window");
    // The bounds check covers a test that shortens monitor_list while a window still holds an old
    // index.
    if (!w->monitor || *w->monitor >= monitor_list.size()) return std::optional<MonitorInfo>();
    return monitor_list[*w->monitor];
  }
  WindowResult<std::optional<MonitorInfo>> primary_monitor() override {
    if (auto f = fail("primary_monitor")) return std::unexpected(*f);
    if (!primary || *primary >= monitor_list.size()) return std::optional<MonitorInfo>();
    return monitor_list[*primary];
  }
  WindowResult<std::vector<MonitorInfo>> monitors() override {
    if (auto f = fail("monitors")) return std::unexpected(*f);
    return monitor_list;
  }
  std::optional<std::uint64_t> native_handle(std::string_view l) override {
    // There is no error to return here, so a failure looks the same as a missing window. Existing
    // windows all share one handle value.
    if (failing.contains("native_handle")) return std::nullopt;
    return exists(l) ? std::optional<std::uint64_t>(0x4200001) : std::nullopt;
  }
  WindowResult<bool> is_focused(std::string_view l) override { return query(l, "is_focused", &FakeWindow::focused); }
  WindowResult<void> minimize(std::string_view l) override {
    return change(l, "minimize", [](FakeWindow& w) {
      w.minimized = true;
      w.focused = false;
    });
  }
  // Leaves the same state as minimize; only the logged name tells which of the two was called.
  WindowResult<void> minimize_inactive(std::string_view l) override {
    return change(l, "minimize_inactive", [](FakeWindow& w) {
      w.minimized = true;
      w.focused = false;
    });
  }
  WindowResult<void> show_inactive(std::string_view l) override {
    return change(l, "show_inactive", [](FakeWindow& w) {
      // Also ends a minimised state, which show does not, and leaves focused alone.
      w.minimized = false;
      w.visible = true;
    });
  }

  // The panel must exist: without it this dereferences the end iterator, so check exists first
  // once it may have been destroyed.
  FakeWindow& panel() { return windows.find("panel")->second; }
  // Changes made since the last call, then forgets them.
  std::vector<std::string> take_changes() { return std::exchange(changes, {}); }

 private:
  std::optional<std::string> fail(std::string_view op) const {
    if (failing.contains(op)) return std::string(op) + " failed";
    return std::nullopt;
  }
  FakeWindow* find(std::string_view l) {
    auto it = windows.find(l);
    return it == windows.end() ? nullptr : &it->second;
  }
  // Reads one field through a member pointer and logs nothing. An operation set to fail reports
  // that even when the window is missing.
  template <class T>
  WindowResult<T> query(std::string_view l, std::string_view op, T FakeWindow::*member) {
    if (auto f = fail(op)) return std::unexpected(*f);
    auto* w = find(l);
    if (w == nullptr) return std::unexpected("no such window");
    return w->*member;
  }
  template <class F>
  WindowResult<void> change(std::string_view l, std::string_view op, F apply) {
    // Cuts the argument off for the failure check, "set_focusable false" becoming "set_focusable";
    // with no space in it the name stays whole. The log below keeps the full text.
    const std::string name(op.substr(0, op.find(' ')));
    if (auto f = fail(name)) return std::unexpected(*f);
    auto* w = find(l);
    if (w == nullptr) return std::unexpected("no such window");
    // Reached only when the operation succeeds, so failed calls leave no trace in the log.
    changes.push_back(std::string(op) + " " + std::string(l));
    apply(*w);
    return {};
  }
};

// A FakeApp whose shell has these windows.
class WindowedFakeApp : public FakeApp {
 public:
  using FakeApp::FakeApp;
  // Owned by the app, and window_ops hands out a pointer to it, so that pointer is valid only as
  // long as the app.
  FakeWindowOps ops;
  WindowOps* window_ops() override { return &ops; }
};

// The taskbar is taken off the bottom: 1440 high with 48 for it leaves a work height of 1392 at
// the same origin. It must not exceed h, or the unsigned difference wraps round.
inline MonitorInfo monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1.0,
                           std::uint32_t taskbar = 0) {
  MonitorInfo m;
  m.position = {x, y};
  m.size = {w, h};
  m.work_position = {x, y};
  m.work_size = {w, h - taskbar};
  m.scale = scale;
  return m;
}

}  // namespace zonte::testing
