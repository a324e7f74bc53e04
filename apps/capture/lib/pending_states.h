#pragma once
// Stand-ins for the eleven managed states, in the shape each has before anything runs, until
// start-up registers each owner's own type instead (the owners' modules look their state up by
// their own type). Kept in a namespace of their own so they can never collide with those types.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace zonte::capture::pending::system_audio {
struct SystemAudioState {
  std::mutex mutex;
  std::shared_ptr<std::atomic<bool>> cancel;  // the running capture's cancel handle; empty when none
};
}  // namespace zonte::capture::pending::system_audio

namespace zonte::capture::pending::shell {
struct ShellState {
  std::mutex mutex;
  std::set<std::string> busy;
  std::uint64_t hash_seed = std::random_device{}();
};
}  // namespace zonte::capture::pending::shell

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
};
}  // namespace zonte::capture::pending::calendar

namespace zonte::capture::pending::login {
struct LoginState {
  std::mutex mutex;
  bool config_loaded = false;
  std::string status = "signed_out";
};
}  // namespace zonte::capture::pending::login

namespace zonte::capture::pending::ai {
struct AiState {
  std::mutex setup_mutex;
  bool setup_read = false;
  std::mutex live_mutex;
};
}  // namespace zonte::capture::pending::ai

namespace zonte::capture::pending::zonte_connect {
struct ConnectState {
  std::atomic<bool> connecting{false};
  std::atomic<bool> cancel_requested{false};
};
}  // namespace zonte::capture::pending::zonte_connect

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

namespace zonte::capture::pending::index {
// What the exit path needs of the index client: a stop that is safe to call twice.
class IndexService {
 public:
  virtual ~IndexService() = default;
  virtual void stop_service() = 0;
};

// A set-once cell: the setup hook fills it; later sets are refused.
class IndexState {
 public:
  bool set(std::shared_ptr<IndexService> client) {
    std::lock_guard lock(mutex_);
    if (client_) return false;
    client_ = std::move(client);
    return true;
  }
  std::shared_ptr<IndexService> get() const {
    std::lock_guard lock(mutex_);
    return client_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<IndexService> client_;
};
}  // namespace zonte::capture::pending::index
