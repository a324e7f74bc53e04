#include "login/refresh_gate.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>

namespace zonte::login {

namespace asio = boost::asio;

struct AsyncFifoMutex::Waiter {
  explicit Waiter(asio::any_io_executor executor) : wake(std::move(executor), 1) {}
  // Thread-safe: the releasing task may run on another worker than the waiter.
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

asio::awaitable<AsyncFifoMutex::Lock> AsyncFifoMutex::lock() {
  auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard guard(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Lock(this);
    }
    waiter = std::make_shared<Waiter>(executor);
    queue_.push_back(waiter);
  }
  auto [error] = co_await waiter->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  if (error) {
    bool still_queued;
    {
      std::lock_guard guard(mutex_);
      auto at = std::ranges::find(queue_, waiter);
      still_queued = at != queue_.end();
      if (still_queued) queue_.erase(at);
    }
    // Handed over just as the wait was cancelled: pass it on rather than keep it.
    if (!still_queued) release();
    throw boost::system::system_error(error);
  }
  co_return Lock(this);
}

std::size_t AsyncFifoMutex::waiting() const {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

void AsyncFifoMutex::release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard guard(mutex_);
    if (queue_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  // The lock stays taken: ownership passes straight to the next waiter.
  next->wake.try_send(boost::system::error_code{});
}

}  // namespace zonte::login
