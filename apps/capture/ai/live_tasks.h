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

// The owner's end never waits: send() is false when the queue is full or the writer is gone, and
// free_slots() is nothing once the writer is gone. Dropping it closes the queue: the writer still
// gets every queued text.
struct TextQueue {
  using Sender = QueueSender<std::string>;
  using Receiver = AsyncReceiver<std::string>;
  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor, std::size_t slots) {
    return async_queue<std::string>(std::make_shared<WakeSignal>(std::move(executor)), slots);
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
