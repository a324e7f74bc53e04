/*
 * Carries out window, panel and monitor requests with GTK 3 and GDK. A window is looked up by
 * label in app_ on each call and no pointer is kept between calls, so a label without a window
 * gives an error, or false or nullopt from exists and native_handle. GDK counts in application
 * pixels while reported positions and sizes are physical, so values are multiplied by the scale on
 * the way out and divided by it on the way in. A panel also carries a PanelSignals object, through
 * which GTK's signals reach the callback in its spec. GTK expects these calls on its main thread.
 */
#include "platform/webview/gtk_window_ops.h"

#include "platform/webview/webview_app.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace zonte::webview {

namespace {

const std::string kNoWindow = "window not found";
const std::string kNoDisplay = "no display";

// The floor of 1 keeps later divisions by the scale from dividing by zero.
int window_scale(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// For requests with no window to take a scale from: the pointer position and the search for a
// monitor by point. Both must use the same scale, so that a point from cursor_position turns back
// into the same GDK point in monitor_at.
int display_scale() {
  GdkWindow* root = gdk_get_default_root_window();
  return root != nullptr ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

// For widths and heights. Zero or less gives 0, since a negative value cast to unsigned would
// become a huge size. 400 at scale 2 gives 800.
std::uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0 : static_cast<std::uint32_t>(std::int64_t{logical} * scale);
}

// Positions may be negative, as on a monitor left of the origin: -1920 at scale 2 is -3840. The
// product is formed in 64 bits and clamped, so 1,200,000,000 at scale 2 gives 2,147,483,647
// instead of wrapping round.
std::int32_t to_physical_signed(int logical, int scale) {
  const std::int64_t v = std::int64_t{logical} * scale;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Physical back to GDK's application pixels, never below 1 for a size.
int to_logical_size(std::uint32_t physical, int scale) {
  // Rounds to the nearest pixel, halves upwards: 801 at scale 2 is 400.5 and becomes 401, which
  // reads back as 802. A size may therefore not survive a round trip exactly.
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(physical) / scale)));
}

// Converts with the monitor's own scale. The work area is the part of the monitor that docks and
// bars leave free, so it suits placing windows better than the full geometry.
MonitorInfo describe(GdkMonitor* monitor) {
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  MonitorInfo info;
  // GDK may know no model, in which case the name keeps its default.
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.position = {to_physical_signed(geometry.x, scale), to_physical_signed(geometry.y, scale)};
  info.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
  info.work_position = {to_physical_signed(work.x, scale), to_physical_signed(work.y, scale)};
  info.work_size = {to_physical(work.width, scale), to_physical(work.height, scale)};
  info.scale = scale;
  return info;
}

// One panel's callback and the geometry on_configure last saw. The starting values match no real
// window, so the first configure event counts as a change.
struct PanelSignals {
  std::function<bool(PanelWindowEvent)> on_event;
  int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
};

// Configure events come for moves and resizes alike, so the new geometry is compared with the last
// one and an event that changes nothing is dropped. When both changed, the callback hears just
// `resized`, so a listener that follows the position must read it on that event too.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* s = static_cast<PanelSignals*>(data);
  const bool moved = event->x != s->x || event->y != s->y;
  const bool resized = event->width != s->width || event->height != s->height;
  // Stored before the callback runs, so that if it moves or resizes the window, the next event is
  // compared with the present geometry.
  s->x = event->x;
  s->y = event->y;
  s->width = event->width;
  s->height = event->height;
  if (s->on_event) {
    if (resized) s->on_event(PanelWindowEvent::resized);
    else if (moved) s->on_event(PanelWindowEvent::moved);
  }
  // FALSE lets GtkWindow's own handler run, which lays the window out for its new size.
  return FALSE;
}

// Here the callback's result counts: true keeps the window open, because TRUE stops GTK from going
// on to destroy it. Without a callback this handler raises no objection to the close.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<PanelSignals*>(data);
  return s->on_event && s->on_event(PanelWindowEvent::close_requested) ? TRUE : FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<PanelSignals*>(data);
  if (s->on_event) s->on_event(PanelWindowEvent::focus_lost);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* s = static_cast<PanelSignals*>(data);
  if (s->on_event) s->on_event(PanelWindowEvent::focus_gained);
  return FALSE;
}

// Connected to a property notification, not an event, hence the other signature and no return
// value.
void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* s = static_cast<PanelSignals*>(data);
  if (s->on_event) s->on_event(PanelWindowEvent::scale_changed);
}

}  // namespace

// Makes the window hidden, sets its hints while it is still unmapped, then connects the signals.
// The order matters: the window manager reads the focus and taskbar hints when the window maps.
// The panel stays hidden until show or show_inactive.
WindowResult<void> GtkWindowOps::create_panel(const PanelWindowSpec& spec) {
  WindowSpec window;
  window.label = spec.label;
  window.url = spec.page;
  window.title = spec.title;
  window.width = static_cast<int>(std::lround(spec.width_logical));
  window.height = static_cast<int>(std::lround(spec.height_logical));
  window.visible = false;
  if (auto made = app_.create_window(window); !made) return made;
  GtkWindow* w = app_.window(spec.label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_keep_below(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_deletable(w, FALSE);
  gtk_window_set_resizable(w, TRUE);
  // A hidden window has no GdkWindow until it is realized; without this step the block below would
  // be skipped.
  gtk_widget_realize(GTK_WIDGET(w));
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
    // Move and resize only: no minimise, maximise or close in the frame's menu and buttons.
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_RESIZE));
  }
  auto* signals = new PanelSignals{spec.on_event};
  // The window owns the object and deletes it at its own end, so the handlers can hold a plain
  // pointer. Setting this key again on the same window would free the object while connected
  // handlers still point to it.
  g_object_set_data_full(G_OBJECT(w), "zonte-panel-signals", signals,
                         [](gpointer data) { delete static_cast<PanelSignals*>(data); });
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), signals);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), signals);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), signals);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), signals);
  g_signal_connect(w, "notify::scale-factor", G_CALLBACK(on_scale), signals);
  // The callback is copied into the listener because spec is a reference to the caller's object
  // and the event may come long after this call has returned.
  if (spec.on_keyboard) {
    app_.listen("panel:keyboard", [on_keyboard = spec.on_keyboard](const nlohmann::json&,
                                                                  const std::optional<std::string>&) { on_keyboard(); });
  }
  // The panel goes with the main window (a destroy, so its refusal to close does not apply).
  app_.add_window_destroyed_hook([this, label = spec.label](const std::string& gone) {
    // The hook hears of other windows too, hence the test. The result is dropped because the panel
    // may already be gone, which is no failure here. The hook holds `this`, so this object must
    // still exist when the main window goes.
    if (gone == "main") (void)destroy(label);
  });
  return {};
}

bool GtkWindowOps::exists(std::string_view label) { return app_.window(label) != nullptr; }

// A window not yet realized has no GDK state and counts as not minimised.
WindowResult<bool> GtkWindowOps::is_minimized(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// Reads GTK's own show and hide flag. A minimised or covered window still counts as visible, so a
// caller who wants to know what the user sees must ask is_minimized as well.
WindowResult<bool> GtkWindowOps::is_visible(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
}

WindowResult<void> GtkWindowOps::unminimize(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_window_deiconify(w);
  return {};
}

WindowResult<bool> GtkWindowOps::is_focused(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  return gtk_window_is_active(w) != FALSE;
}

// Iconifying never hands the focus to another window of ours; the window manager decides who
// gets it, as after any minimise.
WindowResult<void> GtkWindowOps::minimize(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_window_iconify(w);
  return {};
}

// A user time of 0 tells the window manager not to focus the window when it maps again.
WindowResult<void> GtkWindowOps::show_inactive(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  GtkWidget* widget = GTK_WIDGET(w);
  // The user time is an X11 property, so other backends rely on focus_on_map below. It must be set
  // before the window maps, since that is when the window manager looks at it.
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) {
    gdk_x11_window_set_user_time(gdk, 0);
  }
  // Saved and put back below, so that this call leaves no lasting change. For a panel it is
  // already FALSE from create_panel.
  const gboolean focus_on_map = gtk_window_get_focus_on_map(w);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_widget_show(widget);
  // Showing does not bring back a minimised window that GTK already counts as visible; this does.
  gtk_window_deiconify(w);
  gtk_window_set_focus_on_map(w, focus_on_map);
  return {};
}

// Shows the child widgets as well, where show_inactive shows the top level alone, and does nothing
// to hold back the focus.
WindowResult<void> GtkWindowOps::show(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_widget_show_all(GTK_WIDGET(w));
  return {};
}

WindowResult<void> GtkWindowOps::hide(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_widget_hide(GTK_WIDGET(w));
  return {};
}

// Presenting also shows a hidden window and restores a minimised one. A panel starts with
// accept_focus off, so call set_focusable with true first if it should take the keyboard.
WindowResult<void> GtkWindowOps::focus(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  return {};
}

WindowResult<void> GtkWindowOps::set_focusable(std::string_view label, bool focusable) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_window_set_accept_focus(w, focusable ? TRUE : FALSE);
  return {};
}

// No delete-event is sent, so on_delete is not asked and cannot refuse. A GtkWindow pointer
// fetched before this call must not be used after it.
WindowResult<void> GtkWindowOps::destroy(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  gtk_widget_destroy(GTK_WIDGET(w));
  return {};
}

// The size without the window manager's frame, the same measure that set_inner_size takes.
WindowResult<PhysicalSize> GtkWindowOps::inner_size(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  const int scale = window_scale(w);
  return PhysicalSize{to_physical(width, scale), to_physical(height, scale)};
}

// The size with the window manager's frame. Until the window is mapped this equals inner_size, so
// a value read before showing may turn out too small afterwards.
WindowResult<PhysicalSize> GtkWindowOps::outer_size(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(w))) return inner_size(label);  // no frame yet
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = window_scale(w);
  return PhysicalSize{to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

// The top-left corner of the frame, the same point set_outer_position moves.
WindowResult<PhysicalPosition> GtkWindowOps::outer_position(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  const int scale = window_scale(w);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  int x = 0, y = 0;
  if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    // With no frame to ask, GTK's own record of the position has to do.
    gtk_window_get_position(w, &x, &y);
  }
  return PhysicalPosition{to_physical_signed(x, scale), to_physical_signed(y, scale)};
}

WindowResult<double> GtkWindowOps::scale_factor(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  return static_cast<double>(window_scale(w));
}

// The limits come in two units: widths are logical, heights physical. Just the heights are divided
// by the scale; dividing the widths too would halve them at scale 2.
WindowResult<void> GtkWindowOps::set_size_limits(std::string_view label, const SizeLimits& limits) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  const int scale = window_scale(w);
  GdkGeometry geometry{};
  // Fractions are rounded inwards, so the window stays within the requested range: a minimum of
  // 300.2 becomes 301 and a maximum of 500.9 becomes 500.
  geometry.min_width = static_cast<int>(std::ceil(limits.min_width_logical));
  geometry.max_width = static_cast<int>(std::floor(limits.max_width_logical));
  geometry.min_height = to_logical_size(limits.min_height, scale);
  geometry.max_height = to_logical_size(limits.max_height, scale);
  gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  return {};
}

WindowResult<void> GtkWindowOps::set_inner_size(std::string_view label, PhysicalSize size) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  const int scale = window_scale(w);
  // GTK refuses sizes below 1, which to_logical_size rules out: a physical 0 is asked for as 1.
  gtk_window_resize(w, to_logical_size(size.width, scale), to_logical_size(size.height, scale));
  return {};
}

WindowResult<void> GtkWindowOps::set_outer_position(std::string_view label, PhysicalPosition position) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  const int scale = window_scale(w);
  // North-west gravity: the frame's top-left corner goes to this point.
  gtk_window_set_gravity(w, GDK_GRAVITY_NORTH_WEST);
  // Rounds down, not towards zero, so positions left of or above the origin behave like the
  // others: -3 at scale 2 is -1.5 and goes to -2, where a plain cast would give -1.
  gtk_window_move(w, static_cast<int>(std::floor(static_cast<double>(position.x) / scale)),
                  static_cast<int>(std::floor(static_cast<double>(position.y) / scale)));
  return {};
}

WindowResult<PhysicalPosition> GtkWindowOps::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(kNoDisplay);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // A seat may have no pointer. That is an error and not a position of 0, 0, which would be a real
  // point.
  if (pointer == nullptr) return std::unexpected("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int scale = display_scale();
  return PhysicalPosition{to_physical_signed(x, scale), to_physical_signed(y, scale)};
}

// No display is an error; a display without a monitor is a success holding an empty optional, so
// callers must check both levels. A point outside every monitor gives one near it.
WindowResult<std::optional<MonitorInfo>> GtkWindowOps::monitor_at(PhysicalPosition point) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(kNoDisplay);
  const int scale = display_scale();
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(std::floor(double(point.x) / scale)),
                                                         static_cast<int>(std::floor(double(point.y) / scale)));
  if (monitor == nullptr) return std::optional<MonitorInfo>();
  return std::optional<MonitorInfo>(describe(monitor));
}

WindowResult<std::optional<MonitorInfo>> GtkWindowOps::current_monitor(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::unexpected(kNoWindow);
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(kNoDisplay);
  // Gives a hidden window a GdkWindow to look up, so a panel can be placed before it is first
  // shown.
  gtk_widget_realize(GTK_WIDGET(w));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor == nullptr) return std::optional<MonitorInfo>();
  return std::optional<MonitorInfo>(describe(monitor));
}

// Having no primary monitor is a normal answer, an empty optional, which a caller must be ready
// for even when monitors lists some.
WindowResult<std::optional<MonitorInfo>> GtkWindowOps::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(kNoDisplay);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return std::optional<MonitorInfo>();
  return std::optional<MonitorInfo>(describe(monitor));
}

WindowResult<std::vector<MonitorInfo>> GtkWindowOps::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(kNoDisplay);
  std::vector<MonitorInfo> out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    // A null entry is left out, so the list can be shorter than the count; with no monitors it is
    // empty.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(describe(monitor));
  }
  return out;
}

// Gives the X11 window id. nullopt covers three cases alike: no such window, a window not yet
// realized, and a GDK backend other than X11, such as Wayland.
std::optional<std::uint64_t> GtkWindowOps::native_handle(std::string_view label) {
  GtkWindow* w = app_.window(label);
  if (w == nullptr) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
}

}  // namespace zonte::webview
