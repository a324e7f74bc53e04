#pragma once
// Stand-ins for the managed states whose owners are not in the program yet (meeting storage), in
// the shape each has before anything runs. Start-up
// registers the owner's own type instead once its module lands. Kept in a namespace of their own
// so they can never collide with those types.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zonte::capture::pending::meeting_storage {
struct StorageState {
  std::mutex latch_mutex;
  std::optional<std::pair<std::string, std::uint64_t>> latch;
};
}  // namespace zonte::capture::pending::meeting_storage

