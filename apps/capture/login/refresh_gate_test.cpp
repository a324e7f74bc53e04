// The refresh gate's lock: one holder at a time across awaits, waiters served in arrival order.

#include "login/refresh_gate.h"
#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zonte::login {
namespace {

namespace asio = boost::asio;

// State shared by the competing coroutines; `most_inside` keeps the highest number of holders seen
// at once, and `order` has its own mutex because the test thread reads it while coroutines append.
struct Shared {
  AsyncFifoMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::mutex order_mutex;
  std::vector<int> order;
};

asio::awaitable<void> hold_briefly(Shared* shared, int id) {
  AsyncFifoMutex::Lock held = co_await shared->mutex.lock();
  int now = ++shared->inside;
  int seen = shared->most_inside.load();
  // Raises the recorded maximum. A failed exchange reloads `seen`, so with `now` 2 and `seen` 1 it
  // retries until 2 is stored or another task has stored at least 2.
  while (now > seen && !shared->most_inside.compare_exchange_weak(seen, now)) {
  }
  {
    std::lock_guard lock(shared->order_mutex);
    shared->order.push_back(id);
  }
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(5));
  co_await timer.async_wait(asio::use_awaitable);
  // Runs before `held` is destroyed, so the next holder cannot count this one as still inside.
  --shared->inside;
}

TEST(AsyncFifoMutex, OneHolderAtATimeAcrossAwaitsInArrivalOrder) {
  FakeApp app;
  Shared shared;
  std::vector<std::future<void>> done;
  for (int id = 0; id < 6; ++id) {
    done.push_back(asio::co_spawn(app.runtime(), hold_briefly(&shared, id), asio::use_future));
    // The next caller arrives only once this one holds the lock or waits for it.
    auto arrived = [&] {
      // Holding `order_mutex` stops a woken waiter from recording itself between the two reads, so
      // no caller is counted both as queued and as arrived.
      std::lock_guard lock(shared.order_mutex);
      return shared.order.size() + shared.mutex.waiting();
    };
    while (arrived() < static_cast<size_t>(id + 1)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  for (auto& d : done) d.get();
  EXPECT_EQ(shared.most_inside.load(), 1);
  EXPECT_EQ(shared.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(shared.mutex.waiting(), 0u);
}

}  // namespace
}  // namespace zonte::login
