/*
 * Connects the hotkey commands to a backend and keeps its thread in HotkeyState, where a non-null
 * pointer means registered.
 */
#include "apps/capture/hotkey/hotkey.h"

#include "apps/capture/hotkey/xcb_hotkey.h"

#include <cstdlib>

namespace zonte::hotkey {

nlohmann::json register_hotkey(HotkeyState& state, HotkeyBackend* backend, const HotkeyBinding& binding,
                               HotkeyCallback callback) {
  if (backend == nullptr) return {{"state", "unsupported"}};
  std::lock_guard lock(state.mutex);
  // A repeated call keeps the running thread and drops the new callback.
  if (state.running) return {{"state", "registered"}, {"key", binding.label}};
  state.running = backend->start(binding, std::move(callback));
  return {{"state", state.running ? "registered" : "refused"}, {"key", binding.label}};
}

bool unregister_hotkey(HotkeyState& state) {
  std::unique_ptr<HotkeyThread> running;
  {
    std::lock_guard lock(state.mutex);
    // Taken out under the lock but stopped after it, so a slow stop does not block other callers.
    running = std::move(state.running);
  }
  if (!running) return false;
  running->stop();
  return true;
}

HotkeyCallback emit_hotkey_screenshot(App& app) {
  // Holds the app by reference, so the app must outlive the callback.
  return [&app] { app.emit(kHotkeyEvent, nullptr, EventTarget::to("main")); };
}

nlohmann::json hotkey_register(App& app) {
  const char* display = std::getenv("DISPLAY");
  std::unique_ptr<HotkeyBackend> backend;
  // This backend is destroyed on return, while the thread it started lives on in the state.
  if (display != nullptr && *display != '\0') backend = std::make_unique<XcbHotkeyBackend>();
  return register_hotkey(app.state<HotkeyState>(), backend.get(), HotkeyBinding{}, emit_hotkey_screenshot(app));
}

void hotkey_unregister(App& app) { (void)unregister_hotkey(app.state<HotkeyState>()); }

}  // namespace zonte::hotkey
