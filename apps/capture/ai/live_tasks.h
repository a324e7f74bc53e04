#pragma once
// The bounded text queue between a session's owner and its socket writer (8 complete provider
// messages; the owner looks at the free slots before it queues audio and never waits), and the
// owner's set of connector tasks with abort-all.

#include "ai/live_signals.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zonte::ai {

class TextQueue {
  struct Core {
    Core(boost::asio::any_io_executor executor, std::size_t slots) : wake(std::move(executor)), capacity(slots) {}
    std::mutex mutex;
    std::deque<std::string> texts;
    bool sender_alive = true;
    bool receiver_alive = true;
    WakeSignal wake;
    std::size_t capacity;
  };

 public:
  // The owner's end. Dropping it closes the queue: the writer still gets every queued text.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        core_ = std::move(other.core_);
      }
      return *this;
    }
    ~Sender() { close(); }
    // Free slots now; nothing once the writer is gone.
    std::optional<std::size_t> free_slots() const {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return std::nullopt;
      return core_->capacity - core_->texts.size();
    }
    // Never waits: false when full or when the writer is gone.
    bool try_send(std::string text) {
      {
        std::lock_guard lock(core_->mutex);
        if (!core_->receiver_alive || core_->texts.size() >= core_->capacity) return false;
        core_->texts.push_back(std::move(text));
      }
      core_->wake.notify();
      return true;
    }
    void close() {
      if (!core_) return;
      {
        std::lock_guard lock(core_->mutex);
        core_->sender_alive = false;
      }
      core_->wake.notify();
      core_.reset();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  // The writer's end.
  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!core_) return;
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      core_->texts.clear();
    }
    // The next text; nothing once the owner has dropped its end and every text is out.
    boost::asio::awaitable<std::optional<std::string>> receive() {
      for (;;) {
        {
          std::lock_guard lock(core_->mutex);
          if (!core_->texts.empty()) {
            std::string text = std::move(core_->texts.front());
            core_->texts.pop_front();
            co_return text;
          }
          if (!core_->sender_alive) co_return std::nullopt;
        }
        co_await core_->wake.wait();
      }
    }

   private:
    std::shared_ptr<Core> core_;
  };

  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor, std::size_t slots) {
    auto core = std::make_shared<Core>(std::move(executor), slots);
    return {Sender(core), Receiver(core)};
  }
};

// Connector tasks of one owner. Used from the owner's task only; a task's end may be reported
// from any thread.
class LiveTaskSet {
 public:
  LiveTaskSet() = default;
  LiveTaskSet(const LiveTaskSet&) = delete;
  LiveTaskSet& operator=(const LiveTaskSet&) = delete;
  ~LiveTaskSet() { abort_all(); }

  // Set once abort_all has run; a connector's guard reads it to stay silent.
  std::shared_ptr<const std::atomic<bool>> aborted_flag() const { return aborted_; }

  // `executor` should be a strand of the task's own: the abort is delivered through it.
  void spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task) {
    auto entry = std::make_shared<Entry>(executor);
    tasks_.push_back(entry);
    boost::asio::co_spawn(std::move(executor), std::move(task),
                          boost::asio::bind_cancellation_slot(entry->cancel.slot(), [entry](std::exception_ptr) {
                            entry->finished.store(true);
                          }));
  }
  // Forgets the tasks that have ended, without waiting; their outcome is discarded.
  std::size_t reap() {
    const std::size_t before = tasks_.size();
    tasks_.remove_if([](const std::shared_ptr<Entry>& e) { return e->finished.load(); });
    return before - tasks_.size();
  }
  std::size_t size() const { return tasks_.size(); }
  // Cancels every task still running; their results never come.
  void abort_all() {
    aborted_->store(true);
    for (auto& entry : tasks_) {
      // A cancellation signal is not thread-safe: it is emitted where the task runs.
      if (!entry->finished.load()) {
        boost::asio::post(entry->executor, [entry] { entry->cancel.emit(boost::asio::cancellation_type::terminal); });
      }
    }
    tasks_.clear();
  }

 private:
  struct Entry {
    explicit Entry(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
    boost::asio::any_io_executor executor;
    boost::asio::cancellation_signal cancel;
    std::atomic<bool> finished{false};
  };
  std::list<std::shared_ptr<Entry>> tasks_;
  std::shared_ptr<std::atomic<bool>> aborted_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zonte::ai
