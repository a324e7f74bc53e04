#include "apps/capture/shell/busy.h"

#include "apps/capture/index/setup.h"

#include <set>

namespace zonte::shell {

void set_busy(ShellState& state, const std::vector<std::string>& modules) {
  std::set<std::string> fresh(modules.begin(), modules.end());
  std::set<std::string> old;
  {
    std::lock_guard lock(state.mutex);
    old.swap(state.busy);
    state.busy.swap(fresh);
  }
  // The old names are freed outside the lock.
}

void quit_app(App& app) {
  index::stop_index_service(app);
  app.exit(0);
}

}  // namespace zonte::shell
