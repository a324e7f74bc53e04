#pragma once
// A one-shot signal without a value: fire() or dropping the sender both set it, and both notify
// the wake signal it was made with, so a task that sleeps on that signal (a reader's stream, an
// owner's own) looks at it again.

#include "platform/core/wake_signal.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <utility>

namespace zonte {

class OneShot {
  struct Core {
    explicit Core(std::shared_ptr<WakeSignal> signal) : wake(std::move(signal)) {}
    std::atomic<bool> fired{false};
    std::shared_ptr<WakeSignal> wake;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        fire();
        core_ = std::move(other.core_);
      }
      return *this;
    }
    ~Sender() { fire(); }
    void fire() {
      if (!core_) return;
      core_->fired.store(true);
      core_->wake->notify();
      core_.reset();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    bool fired() const { return core_->fired.load(); }
    // Takes the wake signal's permits until the signal is set: meant for a signal with its own wake.
    boost::asio::awaitable<void> wait() {
      while (!core_->fired.load()) co_await core_->wake->wait();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  // Notifies `wake`, which others may notify as well.
  static std::pair<Sender, Receiver> make(std::shared_ptr<WakeSignal> wake) {
    auto core = std::make_shared<Core>(std::move(wake));
    return {Sender(core), Receiver(core)};
  }
  // With a wake signal of its own, for a receiver that waits on nothing else.
  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor) {
    return make(std::make_shared<WakeSignal>(std::move(executor)));
  }
};

}  // namespace zonte
