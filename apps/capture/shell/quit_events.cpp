#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/shell_state.h"

#include <boost/asio/steady_timer.hpp>

#include <memory>

namespace zonte::shell {
namespace {

// Ends the program when wait number `wait` is still the latest when `budget` has passed and the
// page has not reported anything busy meanwhile.
void arm_idle_quit(App& app, std::uint64_t wait, std::chrono::milliseconds budget) {
  auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime(), budget);
  timer->async_wait([&app, timer, wait](const boost::system::error_code& error) {
    if (error) return;
    auto& state = app.state<ShellState>();
    bool busy = false;
    {
      std::lock_guard lock(state.mutex);
      if (!state.idle_quit_pending || state.idle_quit_wait != wait) return;
      state.idle_quit_pending = false;
      busy = !state.busy.empty();
    }
    if (!busy) app.exit(0);
  });
}

// Ending the UI loop at once would destroy the main page with its last writes still pending
// (notes are written half a second after the last key), so the page runs its own quit first.
void quit_when_idle(App& app, QuitBudgets budgets) {
  auto& state = app.state<ShellState>();
  std::uint64_t wait = 0;
  {
    std::lock_guard lock(state.mutex);
    if (state.idle_quit_pending) return;
    state.idle_quit_pending = true;
    wait = ++state.idle_quit_wait;
  }
  app.emit(kMenuQuit, nullptr);
  arm_idle_quit(app, wait, budgets.answer);
}

}  // namespace

void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main, QuitBudgets budgets) {
  if (id == kItemShowMain) {
    if (restore_main) restore_main();
  } else if (id == kItemSettings) {
    app.emit(kMenuSettings, nullptr);
  } else if (id == kItemQuit) {
    if (!shell_busy(app)) {
      quit_when_idle(app, budgets);
      return;
    }
    if (restore_main) restore_main();
    app.emit(kMenuQuit, nullptr);
  }
}

bool on_main_close_requested(App& app, QuitBudgets budgets) {
  if (!shell_busy(app)) {
    quit_when_idle(app, budgets);
    return true;
  }
  app.emit(kMenuQuit, nullptr);
  return true;
}

bool page_event_heard(std::string_view event, const std::optional<std::string>& source) {
  return !event.starts_with("main:") || source == "main";
}

void on_main_quitting(App& app, QuitBudgets budgets) {
  auto& state = app.state<ShellState>();
  std::uint64_t wait = 0;
  {
    std::lock_guard lock(state.mutex);
    state.quit_chosen = true;
    if (!state.idle_quit_pending) return;
    wait = ++state.idle_quit_wait;
  }
  arm_idle_quit(app, wait, budgets.after_answer);
}

void on_main_quit_cancelled(App& app) {
  auto& state = app.state<ShellState>();
  bool restart = false;
  {
    std::lock_guard lock(state.mutex);
    state.quit_chosen = false;
    if (state.update == UpdateStage::restart_when_idle && state.busy.empty()) {
      state.update = UpdateStage::restarting;
      restart = true;
    }
  }
  if (restart) app.restart();
}

}  // namespace zonte::shell
