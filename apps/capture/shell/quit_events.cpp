#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/shell_state.h"

#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace zonte::shell {
namespace {

// Ending the UI loop at once would destroy the main page with its last writes still pending
// (notes are written half a second after the last key), so the page runs its own quit first.
void quit_when_idle(App& app, std::chrono::milliseconds budget) {
  auto& state = app.state<ShellState>();
  {
    std::lock_guard lock(state.mutex);
    if (state.idle_quit_pending) return;
    state.idle_quit_pending = true;
  }
  app.emit(kMenuQuit, nullptr);
  auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime(), budget);
  timer->async_wait([&app, timer](const boost::system::error_code& error) {
    if (error) return;
    auto& state = app.state<ShellState>();
    bool busy = false;
    {
      std::lock_guard lock(state.mutex);
      state.idle_quit_pending = false;
      busy = !state.busy.empty();
    }
    if (!busy) app.exit(0);
  });
}

}  // namespace

void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main,
                   std::chrono::milliseconds idle_budget) {
  if (id == kItemShowMain) {
    if (restore_main) restore_main();
  } else if (id == kItemSettings) {
    app.emit(kMenuSettings, nullptr);
  } else if (id == kItemQuit) {
    if (!shell_busy(app)) {
      quit_when_idle(app, idle_budget);
      return;
    }
    if (restore_main) restore_main();
    app.emit(kMenuQuit, nullptr);
  }
}

bool on_main_close_requested(App& app, std::chrono::milliseconds idle_budget) {
  if (!shell_busy(app)) {
    quit_when_idle(app, idle_budget);
    return true;
  }
  app.emit(kMenuQuit, nullptr);
  return true;
}

}  // namespace zonte::shell
