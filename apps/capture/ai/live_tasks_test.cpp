/*
 * Checks the bounded text queue and the set of connector tasks on the threads of a fake app's
 * runtime. Each test drives the owner's side from the test thread, lets coroutines run on the
 * runtime, and collects what they received through a future with a five-second limit. The sender
 * has to be reset before the results are awaited, because the reading loops end only when the
 * queue closes.
 */
#include "ai/live_tasks.h"

#include "ai/live_messages.h"
#include "platform/core/fake_app.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(LiveTextQueue, EightSlotsAndEveryQueuedTextBeforeClosed) {
  FakeApp app;
  auto [tx, rx] = TextQueue::make(app.runtime().get_executor(), 8);
  EXPECT_EQ(tx.free_slots(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(tx.send("t" + std::to_string(i)));
  EXPECT_FALSE(tx.send("ninth"));
  EXPECT_EQ(tx.free_slots(), 0u);
  auto got = asio::co_spawn(app.runtime(), [&rx]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> texts;
    while (auto text = co_await rx.receive()) texts.push_back(*text);
    co_return texts;
  }, asio::use_future);
  // The owner drops its end with texts still queued: the writer still gets all of them.
  tx.reset();
  // ASSERT, not EXPECT: if the queue never closed, the get() below would block for good.
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  auto texts = got.get();
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts.front(), "t0");
  EXPECT_EQ(texts.back(), "t7");

  auto [tx2, rx2] = TextQueue::make(app.runtime().get_executor(), 8);
  { auto writer_gone = std::move(rx2); }
  EXPECT_EQ(tx2.free_slots(), std::nullopt);
  EXPECT_FALSE(tx2.send("x"));
}

TEST(LiveTaskSet, AbortedConnectorsStaySilentAndOneThatDiesUnheardIsReported) {
  FakeApp app;
  auto [tx, rx] = unbounded_queue<OwnerEvent>(app.runtime().get_executor());
  LiveTaskSet set;
  const LiveConnectFailure unreachable{"Azure could not be reached", false};
  // The coroutines use this closure's captures after they suspend, so it must be a named local
  // that outlives them, not a temporary.
  auto connector = [&](std::size_t leg, int how) -> asio::awaitable<void> {
    ConnectorGuard guard(tx, leg, unreachable, set.aborted_flag());
    if (how == 0) {
      guard.report(std::unexpected(LiveConnectFailure{"reported", false}));
      co_return;
    }
    if (how == 1) throw std::runtime_error("broke down");  // ends without a report
    asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
    co_await timer.async_wait(asio::use_awaitable);
    guard.report(std::unexpected(LiveConnectFailure{"too late", false}));
  };
  set.spawn(asio::make_strand(app.runtime()), connector(0, 0));
  set.spawn(asio::make_strand(app.runtime()), connector(1, 1));
  for (int i = 0; i < 3; ++i) set.spawn(asio::make_strand(app.runtime()), connector(0, 2));
  EXPECT_EQ(set.size(), 5u);
  // At most 2,500 rounds of 2 ms, about 5 s. Only the reporting and the throwing connector can
  // end, so 5 tasks shrink to 3.
  for (int i = 0; i < 2'500 && set.size() > 3; ++i) {
    set.reap();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(set.size(), 3u);
  std::this_thread::sleep_for(50ms);  // the three wait on their timers now
  // The flag is set before the cancellations are posted, so a guard destroyed by the unwinding
  // already sees it. The size is 0 at once, as the posted handlers keep their entries alive.
  set.abort_all();
  EXPECT_EQ(set.size(), 0u);
  tx.reset();
  // Counts what arrives: the report and the stand-in for the silent end; nothing from the aborted.
  auto texts = asio::co_spawn(app.runtime(), [&rx]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> got;
    while (auto event = co_await rx.receive()) {
      got.push_back(std::get<OwnerEvent::Connected>(event->message).result.error().text);
    }
    co_return got;
  }, asio::use_future);
  ASSERT_EQ(texts.wait_for(5s), std::future_status::ready);
  auto got = texts.get();
  // The two connectors run on separate strands, so their events may arrive in either order.
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<std::string>{"Azure could not be reached", "reported"}));
}

}  // namespace
}  // namespace zonte::ai
