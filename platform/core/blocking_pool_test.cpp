/*
 * Runs the pool with real threads and real time. Jobs held at a gate occupy a known number of
 * threads, while a polling helper waits until the pool's counts or a job's flag show the expected
 * state. Held jobs must be let go before a pool can be destroyed, because its destructor joins
 * without a limit.
 */
#include "platform/core/blocking_pool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;

// Jobs that hold a pool thread until the test opens the gate.
class Gate {
 public:
  // May be called once; a second set_value() throws. A gate destroyed unopened also frees its
  // waiters, since the dropped promise makes the shared state ready with an error.
  void open() { opened_.set_value(); }
  void wait() const { shared_.wait(); }
  std::shared_future<void> future() const { return shared_; }

 private:
  std::promise<void> opened_;
  std::shared_future<void> shared_ = opened_.get_future().share();
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The predicate is tested before the clock, so it runs at least once and a state reached during
  // the last sleep still counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void hold_threads(BlockingPool& pool, const Gate& gate, int n, std::atomic<int>& started) {
  for (int i = 0; i < n; ++i) {
    // The count rises before the wait, so while the gate is shut, started == n means n threads are
    // occupied at once.
    boost::asio::post(pool, [future = gate.future(), &started] {
      ++started;
      future.wait();
    });
  }
}

TEST(BlockingPool, ShortJobRunsWhileEveryThreadWaits) {
  BlockingPool pool;
  Gate gate;
  std::atomic<int> started{0};
  hold_threads(pool, gate, 8, started);
  ASSERT_TRUE(eventually([&] { return started == 8; }));

  // The queue holds 1 job, idle is 0 and 8 threads are below the default cap of 64, so submit()
  // starts a ninth.
  auto quick = boost::asio::post(pool, std::packaged_task<int()>([] { return 7; }));
  // The eight waits are still in flight: the gate is opened only after this.
  ASSERT_EQ(quick.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(quick.get(), 7);
  EXPECT_EQ(started.load(), 8);
  EXPECT_GE(pool.counts().threads, 9u);
  gate.open();
}

TEST(BlockingPool, GrowsNoFurtherThanItsCap) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 2});
  Gate gate;
  std::atomic<int> started{0};
  hold_threads(pool, gate, 2, started);
  ASSERT_TRUE(eventually([&] { return started == 2; }));

  std::atomic<bool> third{false};
  boost::asio::post(pool, [&] { third = true; });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(third.load());  // both threads are held, and no third may start
  EXPECT_EQ(pool.counts().queued, 1u);
  gate.open();
  EXPECT_TRUE(eventually([&] { return third.load(); }));
  EXPECT_EQ(pool.counts().peak, 2u);
}

TEST(BlockingPool, AFreeThreadIsReusedAndIdleThreadsEnd) {
  BlockingPool pool(BlockingPool::Options{.idle_timeout = 1s});
  for (int i = 0; i < 5; ++i) {
    auto done = boost::asio::post(pool, std::packaged_task<void()>([] {}));
    done.get();
    // The future is ready before the worker is back in its wait. Posting in that gap would find 1
    // queued and 0 idle, start a second thread and make the peak 2.
    ASSERT_TRUE(eventually([&] { return pool.counts().idle == 1; }));
  }
  EXPECT_EQ(pool.counts().peak, 1u);

  Gate gate;
  std::atomic<int> started{0};
  // The idle thread and five new ones hold these six jobs.
  hold_threads(pool, gate, 6, started);
  ASSERT_TRUE(eventually([&] { return started == 6; }));
  EXPECT_EQ(pool.counts().threads, 6u);
  gate.open();
  // Shrinks back to nothing once idle, and grows again on demand.
  EXPECT_TRUE(eventually([&] { return pool.counts().threads == 0; }));
  auto again = boost::asio::post(pool, std::packaged_task<int()>([] { return 1; }));
  EXPECT_EQ(again.get(), 1);
}

TEST(BlockingPool, CoroutinesAwaitWorkOnThePool) {
  BlockingPool pool;
  boost::asio::io_context io;
  auto body = [&pool]() -> boost::asio::awaitable<bool> {
    const bool on_pool = co_await boost::asio::co_spawn(
        pool, [&pool]() -> boost::asio::awaitable<bool> { co_return pool.running_in_this_thread(); },
        boost::asio::use_awaitable);
    // After the co_await the body is back on the io_context, in the test's own thread, so the
    // second check must be false there.
    co_return on_pool && !pool.running_in_this_thread();
  };
  auto result = boost::asio::co_spawn(io, body(), boost::asio::use_future);
  io.run();
  EXPECT_TRUE(result.get());
}

TEST(BlockingPool, AThrowingJobLeavesThePoolWorking) {
  BlockingPool pool(BlockingPool::Options{.max_threads = 1});
  // Posted without a packaged_task, which would catch the exception itself. With a cap of 1, the
  // next job needs the same worker to survive.
  boost::asio::post(pool, [] { throw std::runtime_error("boom"); });
  auto next = boost::asio::post(pool, std::packaged_task<int()>([] { return 2; }));
  EXPECT_EQ(next.get(), 2);
}

TEST(BlockingPool, JoinIsBoundedAndSignalsStop) {
  BlockingPool pool;
  Gate gate;
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> started{false};
  boost::asio::post(pool, [&, token = pool.stop_token(), future = gate.future()] {
    started = true;
    while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
    future.wait();  // a job that ignores the stop
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  // Requests the stop, which ends the job's polling loop, then times out because the gate is still
  // shut.
  EXPECT_FALSE(pool.join_for(200ms));
  EXPECT_TRUE(saw_stop.load());
  EXPECT_EQ(pool.counts().threads, 1u);
  gate.open();
  EXPECT_TRUE(pool.join_for(10s));
  EXPECT_EQ(pool.counts().threads, 0u);
}

TEST(BlockingPool, QueuedWorkRunsBeforeThePoolGoes) {
  std::atomic<int> ran{0};
  {
    // One thread and jobs of at least 1 ms let a backlog build up for the destructor to drain.
    BlockingPool pool(BlockingPool::Options{.max_threads = 1});
    for (int i = 0; i < 20; ++i) {
      boost::asio::post(pool, [&ran] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace zonte
