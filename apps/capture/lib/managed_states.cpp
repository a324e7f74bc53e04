/*
 * Creates the program's long-lived state objects and hands them to the App, which later code asks
 * for them by type. Each add call checks that the type is new, registers a default-constructed
 * object and records its name, so the returned list follows the order of the calls.
 */
#include "apps/capture/lib/managed_states.h"

#include "apps/capture/calendar/state.h"
#include "apps/capture/detect/state.h"
#include "apps/capture/hotkey/hotkey.h"
#include "apps/capture/index/index_state.h"
#include "apps/capture/login/state.h"
#include "apps/capture/meeting_storage/storage_state.h"
#include "apps/capture/screenshot/slot.h"
#include "apps/capture/setup/ai_state.h"
#include "apps/capture/shell/shell_state.h"
#include "apps/capture/zonte_connect/connect_state.h"
#include "capture-core/system_audio.h"

namespace zonte::capture {

namespace {
template <class T>
void add(App& app, std::vector<std::string>& names, std::string name) {
  // A second value of one type is a programming error of the start-up.
  if (app.states().try_get<T>() != nullptr) std::abort();
  // States are keyed by type, so T must be default-constructible; anything it has to load comes
  // after registration.
  app.states().manage(std::make_shared<T>());
  // The name is plain text given by the caller and is not derived from T: renaming a type leaves
  // the reported name unchanged.
  names.push_back(std::move(name));
}
}  // namespace

std::vector<std::string> register_managed_states(App& app) {
  std::vector<std::string> names;
  add<SystemAudioState>(app, names, "SystemAudioState");
  add<shell::ShellState>(app, names, "ShellState");
  add<detect::DetectState>(app, names, "DetectState");
  add<calendar::CalendarState>(app, names, "CalendarState");
  add<login::LoginState>(app, names, "LoginState");
  add<setup::AiState>(app, names, "AiState");
  add<zonte_connect::ConnectState>(app, names, "ConnectState");
  add<meeting_storage::StorageState>(app, names, "StorageState");
  add<screenshot::ScreenshotState>(app, names, "ScreenshotState");
  add<hotkey::HotkeyState>(app, names, "HotkeyState");
  add<index::IndexState>(app, names, "IndexState");
  return names;
}

}  // namespace zonte::capture
