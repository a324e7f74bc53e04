#pragma once
// The small async primitives of a live session: a wake signal with one stored permit, an
// unbounded queue whose last sender's end closes it (after every item is handed out), and a done
// signal that also completes when its sender is dropped. Each has a non-waiting check, so the
// owner can look at its sources in a fixed order and then sleep on the one wake signal that
// every source also notifies.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zonte::ai {

// Several notifications before a wait count as one; a notification while nobody waits is kept.
class WakeSignal {
 public:
  explicit WakeSignal(boost::asio::any_io_executor executor) : channel_(std::move(executor), 1) {}
  void notify() { channel_.try_send(boost::system::error_code{}); }
  // Takes the stored permit if there is one, without waiting.
  bool try_take() {
    bool taken = false;
    channel_.try_receive([&](boost::system::error_code) { taken = true; });
    return taken;
  }
  // Waits for a permit; a cancelled wait ends without one.
  boost::asio::awaitable<void> wait() {
    co_await channel_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

template <class T>
class UnboundedQueue;

namespace detail {
template <class T>
struct QueueCore {
  explicit QueueCore(std::shared_ptr<WakeSignal> signal) : wake(std::move(signal)) {}
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::shared_ptr<WakeSignal> wake;
};
}  // namespace detail

// A sending end. Copies count as further senders; sending never waits; after the receiver is
// gone an item is dropped (and with it whatever it owns).
template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) { attach(); }
  QueueSender(const QueueSender& other) : core_(other.core_) { attach(); }
  QueueSender(QueueSender&& other) noexcept : core_(std::move(other.core_)) {}
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~QueueSender() { reset(); }

  // True when the item was queued for a receiver.
  bool send(T item) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->items.push_back(std::move(item));
    }
    core_->wake->notify();
    return true;
  }
  void reset() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->wake->notify();
    core_.reset();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  std::shared_ptr<detail::QueueCore<T>> core_;
};

// The one receiving end.
template <class T>
class QueueReceiver {
 public:
  // What a non-waiting look finds.
  enum class Look { Item, Empty, Closed };

  explicit QueueReceiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&&) noexcept = default;
  ~QueueReceiver() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->items);
    }
  }

  // Every queued item is handed out before the queue reports closed.
  Look try_receive(std::optional<T>& out) {
    std::lock_guard lock(core_->mutex);
    if (!core_->items.empty()) {
      out.emplace(std::move(core_->items.front()));
      core_->items.pop_front();
      return Look::Item;
    }
    return core_->senders == 0 ? Look::Closed : Look::Empty;
  }
  // The next item, or nothing once the queue is closed and empty.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      std::optional<T> item;
      switch (try_receive(item)) {
        case Look::Item: co_return item;
        case Look::Closed: co_return std::nullopt;
        case Look::Empty: break;
      }
      co_await core_->wake->wait();
    }
  }
  const std::shared_ptr<WakeSignal>& wake() const { return core_->wake; }

 private:
  std::shared_ptr<detail::QueueCore<T>> core_;
};

// A queue whose sends and closing notify `wake` (its own signal when none is given).
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> unbounded_queue(boost::asio::any_io_executor executor,
                                                            std::shared_ptr<WakeSignal> wake = nullptr) {
  if (!wake) wake = std::make_shared<WakeSignal>(std::move(executor));
  auto core = std::make_shared<detail::QueueCore<T>>(std::move(wake));
  return {QueueSender<T>(core), QueueReceiver<T>(core)};
}

// A one-shot signal without a value: complete() or dropping the sender both end the wait.
class DoneSignal {
 public:
  struct Core {
    explicit Core(boost::asio::any_io_executor executor) : wake(std::move(executor)) {}
    std::atomic<bool> done{false};
    WakeSignal wake;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        complete();
        core_ = std::move(other.core_);
      }
      return *this;
    }
    ~Sender() { complete(); }
    void complete() {
      if (!core_) return;
      core_->done.store(true);
      core_->wake.notify();
      core_.reset();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    bool done() const { return core_->done.load(); }
    boost::asio::awaitable<void> wait() {
      while (!core_->done.load()) co_await core_->wake.wait();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  static std::pair<Sender, Receiver> make(boost::asio::any_io_executor executor) {
    auto core = std::make_shared<Core>(std::move(executor));
    return {Sender(core), Receiver(core)};
  }
};

}  // namespace zonte::ai
