#include "apps/capture/shell/quit_events.h"

#include "apps/capture/shell/shell_state.h"

namespace zonte::shell {

void on_menu_event(App& app, std::string_view id, const RestoreMain& restore_main) {
  if (id == kItemShowMain) {
    if (restore_main) restore_main();
  } else if (id == kItemSettings) {
    app.emit(kMenuSettings, nullptr);
  } else if (id == kItemQuit) {
    if (!shell_busy(app)) {
      app.exit(0);
      return;
    }
    if (restore_main) restore_main();
    app.emit(kMenuQuit, nullptr);
  }
}

bool on_main_close_requested(App& app) {
  if (!shell_busy(app)) {
    app.exit(0);
    return false;
  }
  app.emit(kMenuQuit, nullptr);
  return true;
}

}  // namespace zonte::shell
