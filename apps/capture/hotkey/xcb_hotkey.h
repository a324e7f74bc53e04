#pragma once
// The hotkey on X11 through xcb, on a connection of its own: a key grab on the root window for
// Ctrl+Shift+2 (also with the Lock and NumLock masks, so Caps Lock or Num Lock do not hide it),
// XKB detectable auto-repeat plus a latch so a held key sends one press, and an eventfd that
// tells the thread to end. A grab that another client holds (BadAccess) is a refusal.

#include "apps/capture/hotkey/hotkey.h"

#include <chrono>
#include <optional>
#include <string>

namespace zonte::hotkey {

class XcbHotkeyBackend final : public HotkeyBackend {
 public:
  struct Options {
    std::optional<std::string> display;  // none: $DISPLAY
    std::chrono::milliseconds register_wait{2000};
    std::chrono::milliseconds stop_wait{2000};
  };
  XcbHotkeyBackend() : XcbHotkeyBackend(Options{}) {}
  explicit XcbHotkeyBackend(Options options) : options_(std::move(options)) {}

  std::unique_ptr<HotkeyThread> start(const HotkeyBinding& binding, HotkeyCallback callback) override;

 private:
  Options options_;
};

}  // namespace zonte::hotkey
