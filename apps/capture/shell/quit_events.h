#pragma once
// What the application menu and the main window's close button decide. The window work itself
// (bringing the main window back) is handed in, so the decisions need no window system.

#include "platform/core/app.h"

#include <functional>
#include <string_view>

namespace zonte::shell {

inline constexpr std::string_view kMenuSettings = "menu:settings";
inline constexpr std::string_view kMenuQuit = "menu:quit";

// The ids of the program's own menu items; every other id is the shell's predefined items.
inline constexpr std::string_view kItemShowMain = "show-main";
inline constexpr std::string_view kItemSettings = "settings";
inline constexpr std::string_view kItemQuit = "quit";

using RestoreMain = std::function<void()>;

// "show-main": restore the main window. "settings": send "menu:settings" to every window.
// "quit": exit 0 when nothing is busy; otherwise restore the main window, then send "menu:quit".
void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main);

// The close button of the main window. Idle: asks for exit 0 and answers false (the close goes
// ahead). Busy: sends "menu:quit" and answers true (the close is prevented; the window stays as
// the user left it).
bool on_main_close_requested(App& app);

}  // namespace zonte::shell
