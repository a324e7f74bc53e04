#pragma once
// The side panel window "panel" and the main window "main": creating the panel, docking it at the
// right edge of a monitor, its stored and current width, moving it to the next monitor, focus on
// request, and the commands `panel_show`, `panel_hide`, `main_present` and `main_restore`.
// Everything here runs on the UI thread and reaches windows only through App::window_ops().

#include "apps/capture/shell/panel_dock.h"
#include "platform/core/app.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zonte::shell {

inline constexpr std::string_view kPanelLabel = "panel";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kPanelMissing = "panel window missing";
inline constexpr std::string_view kNoMonitor = "no monitor";
// The settings store file that keeps the panel's last logical width.
inline constexpr std::string_view kPanelStoreFile = "panel.json";

// The setup hook's step: the hidden panel with its window-event and "panel:keyboard" handlers.
// A failure fails the start.
std::expected<void, std::string> create_panel_window(App& app);

// Docks the panel on `monitor` with `logical_width`; a minimised panel is left alone. Sends no
// change when the panel is already in place. Does not show it or change its focusability.
std::expected<void, std::string> dock_panel(WindowOps& ops, const MonitorInfo& monitor, double logical_width);

double stored_panel_width(const App& app);
double current_panel_width(App& app, WindowOps& ops);
void save_panel_width(App& app, WindowOps& ops);

void move_panel_to_next_monitor(App& app);
void focus_panel(App& app);
void hide_panel(App& app);
void show_panel_in_place(App& app);
bool panel_is_visible(App& app);
void restore_main(App& app);
std::optional<std::uint64_t> main_window_handle(App& app);

// Commands. `panel_hide` raises the panel generation first, even when the panel is missing, so
// that a screenshot in progress leaves a panel hidden by the page hidden.
std::expected<void, std::string> panel_show(App& app);
std::expected<void, std::string> panel_hide(App& app, std::atomic<std::uint64_t>& panel_generation);
bool main_present(App& app);
void main_restore(App& app, bool was_visible);

// Window events of the panel (moved, resized, scale changed, focus, close); answers true when a
// close request must be refused, which is always.
bool on_panel_window_event(App& app, PanelWindowEvent event);
// The main window went: the panel goes with it (destroyed, so its refusal to close does not apply).
void on_main_destroyed(App& app);

// The panel page's requests; each posts its window work to the UI thread and does not wait.
void on_panel_show_main(App& app);
void on_panel_move_display(App& app);
void on_panel_keyboard(App& app);

}  // namespace zonte::shell
