/*
 * Carries out the panel and main window operations through the app's WindowOps and keeps the
 * panel's width in a small JSON store in the config folder. Showing the panel, moving it to
 * another monitor and reacting to its window events all lead to dock_panel, which measures the
 * window, lets plan_dock compute the target and applies it. The panel is made focusable only by
 * focus_panel; showing, hiding and losing focus turn that off again. Helpers quietly do nothing
 * when the window is missing, while panel_show and panel_hide report it.
 */
#include "apps/capture/shell/panel.h"

#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"

#include <nlohmann/json.hpp>


namespace zonte::shell {

namespace {

// Empty when the app has no config folder; read_store then finds nothing and save_panel_width
// gives up.
std::filesystem::path panel_store_path(const App& app) {
  const std::filesystem::path& folder = app.folders().app_config;
  return folder.empty() ? std::filesystem::path() : folder / kPanelStoreFile;
}

std::optional<nlohmann::json> read_store(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  auto text = read_whole_file(path, 1u << 20);
  if (!text) return std::nullopt;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // is treated like a missing store.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The width the user left the panel at: inner width over scale, or nothing when either fails.
std::optional<double> live_width(WindowOps& ops) {
  auto inner = ops.inner_size(kPanelLabel);
  auto scale = ops.scale_factor(kPanelLabel);
  if (!inner || !scale) return std::nullopt;
  // An inner width of 480 physical pixels at scale 1.5 is 320 logical; a result outside 240 to 640
  // is clamped, so it can be stored as it is.
  return clamp_panel_width(static_cast<double>(inner->width) / *scale);
}

void post_with_ops(App& app, void (*operation)(App&)) {
  // The listener may run on any thread; the window work always runs on the UI thread, unwaited.
  if (app.on_ui_thread()) {
    operation(app);
  } else {
    // The task runs after this call has returned and holds `app` by reference, so the app must
    // outlive it. The function pointer is copied.
    app.post_to_ui([&app, operation] { operation(app); });
  }
}

}  // namespace

std::expected<void, std::string> create_panel_window(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr) return std::unexpected("no windows in this shell");
  PanelWindowSpec spec;
  spec.label = kPanelLabel;
  spec.page = "panel.html";
  spec.title = "Zonte";
  // Only a starting size: panel_show docks the panel with the stored width and the monitor's
  // height before showing it.
  spec.width_logical = 320;
  spec.height_logical = 600;
  spec.on_event = [&app](PanelWindowEvent event) { return on_panel_window_event(app, event); };
  spec.on_keyboard = [&app] { on_panel_keyboard(app); };
  return ops->create_panel(spec);
}

std::expected<void, std::string> dock_panel(WindowOps& ops, const MonitorInfo& monitor, double logical_width) {
  auto minimized = ops.is_minimized(kPanelLabel);
  if (!minimized) return std::unexpected(minimized.error());
  // A minimised panel counts as success, so panel_show still goes on to its show call.
  if (*minimized) return {};
  auto outer = ops.outer_size(kPanelLabel);
  if (!outer) return std::unexpected(outer.error());
  auto inner = ops.inner_size(kPanelLabel);
  if (!inner) return std::unexpected(inner.error());
  auto position = ops.outer_position(kPanelLabel);
  if (!position) return std::unexpected(position.error());
  const DockPlan plan = plan_dock(monitor, logical_width, {*outer, *inner, *position});
  if (plan.in_place) return {};
  // The plan sets the least and greatest height to the same value, so limits left from another
  // monitor are replaced before the size changes. A failing step ends the sequence and leaves the
  // earlier ones applied.
  if (auto done = ops.set_size_limits(kPanelLabel, plan.limits); !done) return done;
  if (auto done = ops.set_inner_size(kPanelLabel, plan.inner); !done) return done;
  return ops.set_outer_position(kPanelLabel, plan.position);
}

// Falls back to the default of 320 when the store is missing, damaged, not an object or has no
// numeric width. A number is clamped, so a stored 1000 reads as 640.
double stored_panel_width(const App& app) {
  auto store = read_store(panel_store_path(app));
  if (!store || !store->is_object()) return kDefaultPanelWidth;
  auto it = store->find("width");
  if (it == store->end() || !it->is_number()) return kDefaultPanelWidth;
  return clamp_panel_width(it->get<double>());
}

// Prefers what the window measures now, so a drag not yet saved still counts.
double current_panel_width(App& app, WindowOps& ops) {
  if (auto width = live_width(ops)) return *width;
  return stored_panel_width(app);
}

void save_panel_width(App& app, WindowOps& ops) {
  auto width = live_width(ops);
  const std::filesystem::path path = panel_store_path(app);
  // When the window cannot be measured, the width stored earlier stays untouched. Saving is best
  // effort, and callers are not told of a failure.
  if (!width || path.empty()) return;
  // Other members of the store survive; a damaged store is started afresh.
  nlohmann::json store = read_store(path).value_or(nlohmann::json::object());
  if (!store.is_object()) store = nlohmann::json::object();
  store["width"] = *width;
  if (!create_private_folder(path.parent_path())) return;
  (void)atomic_write(path, store.dump(2));
}

void move_panel_to_next_monitor(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return;
  auto monitors = ops->monitors();
  if (!monitors || monitors->size() < 2) return;
  std::optional<PhysicalPosition> current;
  // `current` stays empty when the monitor cannot be found, and next_monitor_index then picks
  // index 1.
  if (auto monitor = ops->current_monitor(kPanelLabel); monitor && *monitor) current = (*monitor)->position;
  const std::size_t target = next_monitor_index(*monitors, current);
  // Must come before docking, which reads the width back from the store; otherwise a recent drag
  // would be lost in the move.
  save_panel_width(app, *ops);
  (void)dock_panel(*ops, (*monitors)[target], stored_panel_width(app));
}

// Focusability has to come first, since showing the panel leaves it unfocusable. The focus_lost
// event takes it away again.
void focus_panel(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return;
  (void)ops->set_focusable(kPanelLabel, true);
  (void)ops->focus(kPanelLabel);
}

// Unlike panel_hide, this leaves the panel generation, the stored width and the main window alone.
void hide_panel(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return;
  (void)ops->set_focusable(kPanelLabel, false);
  (void)ops->hide(kPanelLabel);
}

void show_panel_in_place(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return;
  (void)ops->set_focusable(kPanelLabel, false);
  (void)ops->show(kPanelLabel);
}

// A failed query counts as not visible.
bool panel_is_visible(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return false;
  auto visible = ops->is_visible(kPanelLabel);
  return visible && *visible;
}

void restore_main(App& app) {
  if (WindowOps* ops = app.window_ops()) restore_window(*ops, kMainLabel);
}

std::optional<std::uint64_t> main_window_handle(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kMainLabel)) return std::nullopt;
  return ops->native_handle(kMainLabel);
}

std::expected<void, std::string> panel_show(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return std::unexpected(std::string(kPanelMissing));
  // Tries the monitor under the cursor, then the panel's own, then the primary one; a failed query
  // just passes on to the next choice.
  std::optional<MonitorInfo> monitor;
  if (auto cursor = ops->cursor_position()) {
    if (auto found = ops->monitor_at(*cursor); found && *found) monitor = **found;
  }
  if (!monitor) {
    if (auto found = ops->current_monitor(kPanelLabel); found && *found) monitor = **found;
  }
  if (!monitor) {
    if (auto found = ops->primary_monitor(); found && *found) monitor = **found;
  }
  if (!monitor) return std::unexpected(std::string(kNoMonitor));
  (void)ops->set_focusable(kPanelLabel, false);
  // Docking comes before showing, so the panel appears in its place, and a docking error leaves it
  // unshown.
  if (auto docked = dock_panel(*ops, *monitor, stored_panel_width(app)); !docked) return docked;
  return ops->show(kPanelLabel);
}

std::expected<void, std::string> panel_hide(App& app, std::atomic<std::uint64_t>& panel_generation) {
  panel_generation.fetch_add(1);
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return std::unexpected(std::string(kPanelMissing));
  save_panel_width(app, *ops);
  (void)ops->set_focusable(kPanelLabel, false);
  // If hiding fails, the main window is not raised. Once the panel is hidden, failures to show or
  // focus the main window are ignored.
  if (auto hidden = ops->hide(kPanelLabel); !hidden) return hidden;
  if (ops->exists(kMainLabel)) {
    (void)ops->show(kMainLabel);
    (void)ops->focus(kMainLabel);
  }
  return {};
}

bool main_present(App& app) {
  restore_main(app);
  return true;
}

void main_restore(App&, bool) {}

bool on_panel_window_event(App& app, PanelWindowEvent event) {
  // Answered before the window lookup, so a close request is refused whatever state the windows
  // are in.
  if (event == PanelWindowEvent::close_requested) return true;
  WindowOps* ops = app.window_ops();
  if (ops == nullptr || !ops->exists(kPanelLabel)) return false;
  switch (event) {
    case PanelWindowEvent::moved:
    case PanelWindowEvent::resized:
    case PanelWindowEvent::scale_changed: {
      // Docking moves and resizes the panel and can raise these events again; dock_panel sends
      // nothing once the panel is in place, which ends the cycle.
      auto monitor = ops->current_monitor(kPanelLabel);
      if (!monitor || !*monitor) return false;
      // After a drag the user's width is kept; after a scale change the stored one is used.
      const double width = event == PanelWindowEvent::scale_changed ? stored_panel_width(app)
                                                                     : current_panel_width(app, *ops);
      (void)dock_panel(*ops, **monitor, width);
      return false;
    }
    case PanelWindowEvent::focus_lost:
      (void)ops->set_focusable(kPanelLabel, false);
      return false;
    default:
      return false;
  }
}

void on_main_destroyed(App& app) {
  WindowOps* ops = app.window_ops();
  if (ops != nullptr && ops->exists(kPanelLabel)) (void)ops->destroy(kPanelLabel);
}

void on_panel_show_main(App& app) { post_with_ops(app, restore_main); }
void on_panel_move_display(App& app) { post_with_ops(app, move_panel_to_next_monitor); }
void on_panel_keyboard(App& app) { post_with_ops(app, focus_panel); }

}  // namespace zonte::shell
