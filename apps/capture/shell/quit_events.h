#pragma once
// What the application menu and the main window's close button decide. The window work itself
// (bringing the main window back) is handed in, so the decisions need no window system.

#include "platform/core/app.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace zonte::shell {

inline constexpr std::string_view kMenuSettings = "menu:settings";
inline constexpr std::string_view kMenuQuit = "menu:quit";

// The ids of the program's own menu items; every other id is the shell's predefined items.
inline constexpr std::string_view kItemShowMain = "show-main";
inline constexpr std::string_view kItemSettings = "settings";
inline constexpr std::string_view kItemQuit = "quit";

// How long a quit with nothing busy waits for the main page's own quit before the program ends
// without it: the page gives its last writes (notes typed within the notes' half-second wait,
// meeting.json, the traces' closing lines) at most 500 ms, then calls `quit_app`; the rest is room
// for the event to reach the page and the command to come back on a loaded machine.
inline constexpr std::chrono::milliseconds kIdleQuitBudget{1000};

using RestoreMain = std::function<void()>;

// "show-main": restore the main window. "settings": send "menu:settings" to every window.
// "quit": when something is busy, restore the main window, then send "menu:quit" (the page asks
// the user). When nothing is busy, send "menu:quit" without bringing any window forward, so the
// main page writes what it still holds and ends the program with `quit_app`; a page that has not
// done so when `idle_budget` has passed (it does not listen, or hangs) cannot hold the quit: the
// program exits 0 then, unless the page has meanwhile reported something busy (it is asking the
// user). A quit already waiting for the page is not asked for again.
void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main,
                   std::chrono::milliseconds idle_budget = kIdleQuitBudget);

// The close button of the main window: always answers true (the close is prevented; the window
// stays as the user left it, the page still running). Busy: sends "menu:quit". Idle: quits as
// the menu's quit does when idle.
bool on_main_close_requested(App& app, std::chrono::milliseconds idle_budget = kIdleQuitBudget);

}  // namespace zonte::shell
