#pragma once
// A first-in, first-out queue between threads with counted sender ends and one receiver end.
// Copies of a sender count as further senders; the queue closes when the last one is gone, and
// the receiver still gets every queued item before it sees the close. Sending never waits: an
// item is dropped (send returns false) when the queue is full or the receiver is gone, and the
// receiver takes whatever is still queued with it when it goes.
//
// A receiver can wait on its thread (receive()) or look without waiting (try_receive()); an
// async receiver sleeps on something of its own, which `notify` is called for after every send
// and when the last sender goes (outside the queue's lock).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zonte {

// What a non-waiting look at a queue finds.
enum class QueueLook { Item, Empty, Closed };

namespace detail {
template <class T>
struct SenderQueueCore {
  SenderQueueCore(std::size_t slots, std::function<void()> on_change)
      : capacity(slots), notify(std::move(on_change)) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
  const std::size_t capacity;
  const std::function<void()> notify;

  void changed(bool everyone) {
    if (everyone) {
      ready.notify_all();
    } else {
      ready.notify_one();
    }
    if (notify) notify();
  }
};
}  // namespace detail

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<detail::SenderQueueCore<T>> core) : core_(std::move(core)) { attach(); }
  QueueSender(const QueueSender& other) : core_(other.core_) { attach(); }
  QueueSender(QueueSender&& other) noexcept : core_(std::move(other.core_)) {}
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~QueueSender() { reset(); }

  // True when the item was queued for the receiver.
  bool send(T item) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive || core_->items.size() >= core_->capacity) return false;
      core_->items.push_back(std::move(item));
    }
    core_->changed(false);
    return true;
  }
  // Free places now; nothing once the receiver (or this sender's queue) is gone.
  std::optional<std::size_t> free_slots() const {
    if (!core_) return std::nullopt;
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver_alive) return std::nullopt;
    return core_->capacity - core_->items.size();
  }
  // This sender's end: the last one closes the queue.
  void reset() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->changed(true);
    core_.reset();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  std::shared_ptr<detail::SenderQueueCore<T>> core_;
};

template <class T>
class QueueReceiver {
 public:
  using Look = QueueLook;

  QueueReceiver() = default;
  explicit QueueReceiver(std::shared_ptr<detail::SenderQueueCore<T>> core) : core_(std::move(core)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~QueueReceiver() { reset(); }

  // Every queued item is handed out before the queue reports closed.
  Look try_receive(std::optional<T>& out) {
    if (!core_) return Look::Closed;
    std::lock_guard lock(core_->mutex);
    if (!core_->items.empty()) {
      out.emplace(std::move(core_->items.front()));
      core_->items.pop_front();
      return Look::Item;
    }
    return core_->senders == 0 ? Look::Closed : Look::Empty;
  }
  // Waits on this thread for the next item; nothing once every sender is gone and none is left.
  std::optional<T> receive() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->items.empty() || core_->senders == 0; });
    if (core_->items.empty()) return std::nullopt;
    T item = std::move(core_->items.front());
    core_->items.pop_front();
    return item;
  }
  // The receiver's end: later sends are dropped, and so is what is still queued.
  void reset() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
    }
    core_.reset();
  }

 private:
  std::shared_ptr<detail::SenderQueueCore<T>> core_;
};

// `capacity` bounds what waits in the queue; `notify` (may be empty) is called after every send
// and when the last sender goes.
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue(std::size_t capacity = std::numeric_limits<std::size_t>::max(),
                                                       std::function<void()> notify = {}) {
  auto core = std::make_shared<detail::SenderQueueCore<T>>(capacity, std::move(notify));
  return {QueueSender<T>(core), QueueReceiver<T>(core)};
}

}  // namespace zonte
