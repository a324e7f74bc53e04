#pragma once
// `ShellState`: the module names the main page reports busy with `set_busy`, and where an update
// install stands. Other areas only ask whether the set is empty (a meeting or another page module
// is running).

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "platform/core/app.h"

namespace zonte::shell {

// An update install, as the busy set sees it. The install itself runs without the lock: these
// steps are what the page's reports and the install's outcome meet under it, so nothing on the
// UI thread ever waits for an install.
enum class UpdateStage : std::uint8_t {
  none,
  installing,         // files are being replaced; the set was empty when it began
  restart_when_idle,  // installed while the page reported a module busy: restarting would cut it
  restarting,         // the restart has been asked for
};

struct ShellState {
  std::mutex mutex;
  std::set<std::string> busy;
  UpdateStage update = UpdateStage::none;
  // An idle quit has told the pages and waits for the main page's own quit (see quit_events.h);
  // each new wait (the first, or one restarted by the page's answer) has a new number, and only
  // the latest one's timer may end the program.
  bool idle_quit_pending = false;
  std::uint64_t idle_quit_wait = 0;
  // The main page has begun a quit that the user asked for: nothing restarts the program now.
  bool quit_chosen = false;
  std::uint64_t hash_seed = std::random_device{}();
};

// Takes the lock only to look; released before the caller does anything else.
inline bool shell_busy(App& app) {
  auto& state = app.state<ShellState>();
  std::lock_guard lock(state.mutex);
  return !state.busy.empty();
}

}  // namespace zonte::shell
