#pragma once
// The refresh gate of LoginState: one token refresh at a time for both purposes, waiters served
// in arrival order, and per purpose the outcome of the last finished refresh with a counter that
// tells a waiter whether a refresh ended while it waited.

#include "login/access_types.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace zonte::login {

// A lock for coroutines of the async runtime: held across awaits (network, blocking work),
// handed to waiters strictly first come, first served. A waiter whose task is cancelled leaves
// the queue; a holder's coroutine that ends in any way releases it through its Lock.
class AsyncFifoMutex {
 public:
  class Lock {
   public:
    Lock() = default;
    explicit Lock(AsyncFifoMutex* owner) : owner_(owner) {}
    Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Lock& operator=(Lock&& other) noexcept {
      if (this != &other) {
        unlock();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Lock() { unlock(); }
    void unlock() {
      if (owner_ != nullptr) std::exchange(owner_, nullptr)->release();
    }
    bool owns() const { return owner_ != nullptr; }

   private:
    AsyncFifoMutex* owner_ = nullptr;
  };

  AsyncFifoMutex() = default;
  AsyncFifoMutex(const AsyncFifoMutex&) = delete;
  AsyncFifoMutex& operator=(const AsyncFifoMutex&) = delete;

  boost::asio::awaitable<Lock> lock();
  // How many tasks wait (not counting the holder); for tests that line callers up.
  std::size_t waiting() const;

 private:
  struct Waiter;
  void release();

  mutable std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

struct RefreshGate {
  // Raised by one after every finished refresh attempt of the purpose; read without the mutex.
  std::array<std::atomic<std::uint64_t>, 2> refresh_count{};
  AsyncFifoMutex mutex;
  // Only touched while `mutex` is held.
  std::array<std::optional<AccessOutcome>, 2> last_outcome;
};

}  // namespace zonte::login
