#pragma once
// A cancellation flag shared by every copy: cancelling any copy cancels them all, at once and for
// good. Holders either ask whether it is cancelled or register a callback that runs on cancel.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zonte {

class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<State>()) {}

  void cancel() const {
    std::map<uint64_t, std::function<void()>> callbacks;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->cancelled.exchange(true)) return;
      callbacks.swap(state_->callbacks);
    }
    // Run outside the lock: a callback may touch the token again.
    for (auto& [id, fn] : callbacks) fn();
  }

  bool cancelled() const { return state_->cancelled.load(); }

  // Runs `fn` once on cancel (at once, on this thread, when already cancelled). Returns an id for
  // remove_on_cancel, or 0 when it ran at once.
  uint64_t on_cancel(std::function<void()> fn) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled.load()) {
        uint64_t id = state_->next_id++;
        state_->callbacks.emplace(id, std::move(fn));
        return id;
      }
    }
    fn();
    return 0;
  }

  void remove_on_cancel(uint64_t id) const {
    std::lock_guard lock(state_->mutex);
    state_->callbacks.erase(id);
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t next_id = 1;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zonte
