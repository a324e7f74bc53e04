#pragma once
// The hotkey on X11 through xcb, on a connection of its own: a key grab on the root window for
// Ctrl+Shift+2 (also with the Lock and NumLock masks, so Caps Lock or Num Lock do not hide it),
// XKB detectable auto-repeat plus a latch so a held key sends one press, and an eventfd that
// tells the thread to end. A grab that another client holds (BadAccess) is a refusal.

#include "apps/capture/hotkey/hotkey.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zonte::hotkey {

// The keycodes that hold `keysym` at the lowest levels any key holds it, in a core keyboard
// mapping of `per_keycode` keysyms for each keycode from `first` on. The core mapping lays a key
// out as group 1 levels 1-2, group 2 levels 1-2, then the higher levels (of group 2 where group 1
// has only two), so columns 2 and 3 are skipped. The "2" key is [2, at] on a US keyboard,
// [eacute, 2] on a French or Belgian one, [ecaron, 2] on a Czech one: levels 1-2. Only where no key
// has the digit there is it looked for higher up, as on a Lithuanian keyboard
// ([ccaron, Ccaron, 2, at]); a layout that also puts a "2" on a higher level of a letter ("us(3l)",
// "lt(lekp)" as the second layout) does not give that letter's key to the hotkey.
std::vector<std::uint8_t> keycodes_with_keysym(std::uint8_t first, int per_keycode,
                                               std::span<const std::uint32_t> keysyms, std::uint32_t keysym);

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
