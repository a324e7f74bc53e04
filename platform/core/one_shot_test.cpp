/*
 * Drives WakeSignal and OneShot on a local io_context from a single thread, so the order of steps
 * is fixed. Coroutines advance only inside run() or run_for(), and try_take() uses up a permit, so
 * the checks depend on the calls before them.
 */
#include "platform/core/one_shot.h"
#include "platform/core/wake_signal.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zonte {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(WakeSignal, KeepsOnePermit) {
  asio::io_context io;
  WakeSignal wake(io.get_executor());
  EXPECT_FALSE(wake.try_take());
  // Five notifications leave a single permit: the first take succeeds, the second finds none.
  for (int i = 0; i < 5; ++i) wake.notify();
  EXPECT_TRUE(wake.try_take());
  EXPECT_FALSE(wake.try_take());
  // A stored permit ends a later wait at once.
  wake.notify();
  int woke = 0;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await wake.wait();
    ++woke;
  }, asio::detached);
  io.run();
  EXPECT_EQ(woke, 1);
}

TEST(OneShot, EndsTheWaitWhenItsSenderIsDropped) {
  asio::io_context io;
  auto [tx, rx] = OneShot::make(io.get_executor());
  EXPECT_FALSE(rx.fired());
  bool waited = false;
  asio::co_spawn(io, [&, rx = rx]() mutable -> asio::awaitable<void> {
    co_await rx.wait();
    waited = true;
  }, asio::detached);
  io.run_for(20ms);
  EXPECT_FALSE(waited);
  { auto gone = std::move(tx); }
  // A context that ran out of work stays stopped until restart(); without it the next run() could
  // return before resuming the coroutine.
  io.restart();
  io.run();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(rx.fired());
}

TEST(OneShot, FiringNotifiesTheSharedWakeOnceAndAnAssignedOverSenderFires) {
  asio::io_context io;
  auto wake = std::make_shared<WakeSignal>(io.get_executor());
  auto [first, first_rx] = OneShot::make(wake);
  auto [second, second_rx] = OneShot::make(wake);
  first.fire();
  EXPECT_TRUE(first_rx.fired());
  EXPECT_TRUE(wake->try_take());
  first.fire();  // a second fire is nothing
  EXPECT_FALSE(wake->try_take());
  EXPECT_FALSE(second_rx.fired());
  // first has already fired and holds no core, so this leaves second empty after its own signal is
  // set.
  second = std::move(first);  // the sender assigned over fires
  EXPECT_TRUE(second_rx.fired());
  EXPECT_TRUE(wake->try_take());
}

}  // namespace
}  // namespace zonte
