#include "apps/capture/shell/busy.h"

#include "apps/capture/index/setup.h"

#include <set>

namespace zonte::shell {

void set_busy(App& app, const std::vector<std::string>& modules) {
  auto& state = app.state<ShellState>();
  std::set<std::string> fresh(modules.begin(), modules.end());
  std::set<std::string> old;
  bool restart = false;
  {
    std::lock_guard lock(state.mutex);
    old.swap(state.busy);
    state.busy.swap(fresh);
    // A quit the user chose ends the program instead: the page stops its meeting, reports nothing
    // busy and calls `quit_app` a moment later.
    if (state.update == UpdateStage::restart_when_idle && state.busy.empty() && !state.quit_chosen) {
      state.update = UpdateStage::restarting;
      restart = true;
    }
  }
  // The old names are freed and the restart asked for outside the lock.
  if (restart) app.restart();
}

void quit_app(App& app) {
  index::stop_index_service(app);
  app.exit(0);
}

bool begin_install(ShellState& state) {
  std::lock_guard lock(state.mutex);
  if (!state.busy.empty() || state.update != UpdateStage::none) return false;
  state.update = UpdateStage::installing;
  return true;
}

void install_failed(ShellState& state) {
  std::lock_guard lock(state.mutex);
  state.update = UpdateStage::none;
}

bool install_done(ShellState& state) {
  std::lock_guard lock(state.mutex);
  state.update = state.busy.empty() ? UpdateStage::restarting : UpdateStage::restart_when_idle;
  return state.update == UpdateStage::restarting;
}

bool update_blocked(ShellState& state) {
  std::lock_guard lock(state.mutex);
  return !state.busy.empty() || state.update != UpdateStage::none;
}

}  // namespace zonte::shell
