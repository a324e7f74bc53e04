#pragma once
// Stand-ins for the managed states whose owners are not in the program yet (detection, calendar,
// meeting storage, screenshots, hotkey), in the shape each has before anything runs. Start-up
// registers the owner's own type instead once its module lands. Kept in a namespace of their own
// so they can never collide with those types.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zonte::capture::pending::detect {
struct DetectSettings {
  bool enabled = true;
  bool ask_other_apps = false;
  std::set<std::string> muted;
};
struct DetectState {
  std::mutex settings_mutex;
  DetectSettings settings;
  std::mutex pending_mutex;
  std::optional<std::string> pending_prompt;
  std::atomic<bool> supported{false};
};
}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {
struct CalendarState {
  std::mutex linked_mutex;
  std::optional<std::string> linked_event;
  std::mutex data_mutex;
  // Raised by calendar_cancel_connect; nothing reads it on this platform.
  std::atomic<bool> connect_cancel{false};
};
}  // namespace zonte::capture::pending::calendar

namespace zonte::capture::pending::meeting_storage {
struct StorageState {
  std::mutex latch_mutex;
  std::optional<std::pair<std::string, std::uint64_t>> latch;
};
}  // namespace zonte::capture::pending::meeting_storage

namespace zonte::capture::pending::screenshot {
struct ScreenshotState {
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
  std::atomic<std::uint64_t> panel_generation{0};
};
}  // namespace zonte::capture::pending::screenshot

namespace zonte::capture::pending::hotkey {
struct HotkeyState {
  std::mutex mutex;
  bool running = false;
};
}  // namespace zonte::capture::pending::hotkey

