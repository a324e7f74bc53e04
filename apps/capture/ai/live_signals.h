#pragma once
// The small async primitives of a live session: the wake signal, sender-counted queues whose
// receiver sleeps on a wake signal, and a done signal that also completes when its sender is
// dropped. Each has a non-waiting check, so the owner can look at its sources in a fixed order
// and then sleep on the one wake signal that every source also notifies.

#include "platform/core/one_shot.h"
#include "platform/core/sender_queue.h"
#include "platform/core/wake_signal.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace zonte::ai {

// The receiving end of a queue made by async_queue: it waits by sleeping on the queue's wake.
template <class T>
class AsyncReceiver : public QueueReceiver<T> {
 public:
  AsyncReceiver(QueueReceiver<T> queue, std::shared_ptr<WakeSignal> wake)
      : QueueReceiver<T>(std::move(queue)), wake_(std::move(wake)) {}

  // The next item, or nothing once the queue is closed and empty.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      std::optional<T> item;
      switch (this->try_receive(item)) {
        case QueueLook::Item: co_return item;
        case QueueLook::Closed: co_return std::nullopt;
        case QueueLook::Empty: break;
      }
      co_await wake_->wait();
    }
  }
  const std::shared_ptr<WakeSignal>& wake() const { return wake_; }

 private:
  std::shared_ptr<WakeSignal> wake_;
};

// A queue of at most `capacity` items whose sends and closing notify `wake`.
template <class T>
std::pair<QueueSender<T>, AsyncReceiver<T>> async_queue(std::shared_ptr<WakeSignal> wake, std::size_t capacity) {
  auto [sender, receiver] = make_queue<T>(capacity, [wake] { wake->notify(); });
  return {std::move(sender), AsyncReceiver<T>(std::move(receiver), std::move(wake))};
}

// An unbounded queue whose sends and closing notify `wake` (its own signal when none is given).
template <class T>
std::pair<QueueSender<T>, AsyncReceiver<T>> unbounded_queue(boost::asio::any_io_executor executor,
                                                            std::shared_ptr<WakeSignal> wake = nullptr) {
  if (!wake) wake = std::make_shared<WakeSignal>(std::move(executor));
  return async_queue<T>(std::move(wake), std::numeric_limits<std::size_t>::max());
}

// The owner's end: fired when the owner task is over, or by its sender being dropped.
using DoneSignal = OneShot;

}  // namespace zonte::ai
