#pragma once
// `ShellState`: the module names the main page reports busy with `set_busy`. Other areas only
// ask whether the set is empty (a meeting or another page module is running).

#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "platform/core/app.h"

namespace zonte::shell {

struct ShellState {
  std::mutex mutex;
  std::set<std::string> busy;
  // An idle quit has told the pages and waits for the main page's own quit (see quit_events.h).
  bool idle_quit_pending = false;
  std::uint64_t hash_seed = std::random_device{}();
};

// Takes the lock only to look; released before the caller does anything else.
inline bool shell_busy(App& app) {
  auto& state = app.state<ShellState>();
  std::lock_guard lock(state.mutex);
  return !state.busy.empty();
}

}  // namespace zonte::shell
