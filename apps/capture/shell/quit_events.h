#pragma once
// What the application menu and the main window's close button decide. The window work itself
// (bringing the main window back) is handed in, so the decisions need no window system.

#include "platform/core/app.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::shell {

inline constexpr std::string_view kMenuSettings = "menu:settings";
inline constexpr std::string_view kMenuQuit = "menu:quit";

// The ids of the program's own menu items; every other id is the shell's predefined items.
inline constexpr std::string_view kItemShowMain = "show-main";
inline constexpr std::string_view kItemSettings = "settings";
inline constexpr std::string_view kItemQuit = "quit";

// The main page's answers to "menu:quit" (their payloads are not read): "main:quitting" as soon as
// it has begun its own quit (at once when nothing is busy, or when the user chose "End and quit"),
// "main:quit-cancelled" when the user keeps the program open after all.
inline constexpr std::string_view kMainQuitting = "main:quitting";
inline constexpr std::string_view kMainQuitCancelled = "main:quit-cancelled";

// Whether a page event from window `source` is heard: the main page's answers ("main:...") only from
// the window "main", since another page could otherwise hold back an installed update's restart or
// shorten a quit's wait; every other event from any window.
bool page_event_heard(std::string_view event, const std::optional<std::string>& source);

// A quit with nothing busy waits for the main page's own quit, so that what the page still holds
// (notes and details typed within their half-second wait, "visual.txt", meeting.json, the traces'
// closing lines) is written first. The page gets `answer` to say that it heard "menu:quit": a page
// that does not listen or hangs cannot hold the quit longer. From its answer, which it sends before
// anything else, it gets `after_answer`: its last writes take it at most 500 ms before it calls
// `quit_app`, and the rest is room for that command to come back on a loaded machine. Counting from
// the answer rather than from the sending keeps a slow delivery of the event out of the page's time.
struct QuitBudgets {
  std::chrono::milliseconds answer{2000};
  std::chrono::milliseconds after_answer{2000};
};

using RestoreMain = std::function<void()>;

// "show-main": restore the main window. "settings": send "menu:settings" to every window.
// "quit": when something is busy, restore the main window, then send "menu:quit" (the page asks
// the user). When nothing is busy, send "menu:quit" without bringing any window forward, so the
// main page writes what it still holds and ends the program with `quit_app`; when the page has not
// done so within its budgets, the program exits 0, unless the page has meanwhile reported
// something busy (it is asking the user). A quit already waiting for the page is not asked again.
void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main, QuitBudgets budgets = {});

// The close button of the main window: always answers true (the close is prevented; the window
// stays as the user left it, the page still running). Busy: sends "menu:quit". Idle: quits as
// the menu's quit does when idle.
bool on_main_close_requested(App& app, QuitBudgets budgets = {});

// "main:quitting": the user's quit is under way. An update installed while a meeting ran then no
// longer restarts the program when the meeting ends (the quit ends it; the new version starts
// next time), and an idle quit's wait starts over with the after-answer budget.
void on_main_quitting(App& app, QuitBudgets budgets = {});

// "main:quit-cancelled": the program stays. An installed update whose restart a chosen quit held
// back restarts now when nothing is busy any more.
void on_main_quit_cancelled(App& app);

}  // namespace zonte::shell
