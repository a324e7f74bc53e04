#pragma once
// The global screenshot hotkey Ctrl+Shift+2. While it is registered, a thread of its own
// ("zonte-hotkey") holds the key grab and turns each press into the event "hotkey:screenshot"
// for the main window. Registering and stopping are handshakes with that thread, each bounded.

#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace zonte::hotkey {

inline constexpr std::string_view kHotkeyEvent = "hotkey:screenshot";

// The one fixed combination: no parsing, no setting.
struct HotkeyBinding {
  std::string_view label = "Ctrl+Shift+2";
  std::uint32_t keysym = 0x32;  // the "2" of the main keyboard
  bool control = true;
  bool shift = true;
};

using HotkeyCallback = std::function<void()>;

// A running hotkey thread; `stop` ends it (or lets it go when it does not end in time).
class HotkeyThread {
 public:
  virtual ~HotkeyThread() = default;
  virtual void stop() = 0;
};

class HotkeyBackend {
 public:
  virtual ~HotkeyBackend() = default;
  // A running thread that holds the key, or nothing when the key could not be taken.
  virtual std::unique_ptr<HotkeyThread> start(const HotkeyBinding& binding, HotkeyCallback callback) = 0;
};

// At most one hotkey thread that this state knows of; filled exactly while registered.
struct HotkeyState {
  std::mutex mutex;
  std::unique_ptr<HotkeyThread> running;
};

// {"state":"registered","key":label}, {"state":"refused","key":label} or {"state":"unsupported"}.
// The state's lock is held across the start handshake, so a second call waits for it.
nlohmann::json register_hotkey(HotkeyState& state, HotkeyBackend* backend, const HotkeyBinding& binding,
                               HotkeyCallback callback);
// True when a thread was running and has been stopped (outside the lock).
bool unregister_hotkey(HotkeyState& state);

// Emits "hotkey:screenshot" (payload null) to the window "main".
HotkeyCallback emit_hotkey_screenshot(App& app);

// The commands: the X11 backend when there is an X display, else "unsupported".
nlohmann::json hotkey_register(App& app);
void hotkey_unregister(App& app);

}  // namespace zonte::hotkey
