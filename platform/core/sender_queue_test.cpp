/*
 * Drives make_queue's two ends through closing, capacity, notification and loss of the receiver.
 * Only the first test uses a second thread; the others run on one, so their counts and results are
 * exact after every call.
 */
#include "platform/core/sender_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace zonte {
namespace {

TEST(SenderQueue, HandsOutEveryItemBeforeReportingClosed) {
  auto [tx, rx] = make_queue<int>();
  auto second = tx;  // two senders: the queue closes only when both are gone
  auto received = std::async(std::launch::async, [rx = std::move(rx)]() mutable {
    std::vector<int> got;
    while (auto item = rx.receive()) got.push_back(*item);
    return got;
  });
  for (int i = 0; i < 3; ++i) tx.send(i);
  tx.reset();
  // Sent after the first sender has gone, so these arrive only if the copy keeps the queue open.
  for (int i = 3; i < 6; ++i) second.send(i);
  second.reset();
  EXPECT_EQ(received.get(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SenderQueue, LooksWithoutWaitingAndNotifiesOnSendsAndOnTheLastSendersEnd) {
  // A plain int is enough, since the callback runs on the thread that sends or resets.
  int notified = 0;
  auto [tx, rx] = make_queue<std::string>(2, [&notified] { ++notified; });
  std::optional<std::string> got;
  EXPECT_EQ(rx.try_receive(got), QueueLook::Empty);
  EXPECT_EQ(tx.free_slots(), 2u);
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(tx.send("b"));
  EXPECT_FALSE(tx.send("full"));  // dropped, nobody is told
  EXPECT_EQ(tx.free_slots(), 0u);
  EXPECT_EQ(notified, 2);
  auto copy = tx;
  tx.reset();
  EXPECT_EQ(notified, 2);  // a copy still sends
  copy.reset();
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(rx.try_receive(got), QueueLook::Item);
  EXPECT_EQ(got, "a");
  EXPECT_EQ(rx.try_receive(got), QueueLook::Item);
  EXPECT_EQ(got, "b");
  EXPECT_EQ(rx.try_receive(got), QueueLook::Closed);
  // reset() also let go of the queue, so this send fails before it looks at capacity or receiver.
  EXPECT_FALSE(copy.send("gone"));
}

TEST(SenderQueue, SendAfterTheReceiverIsGoneDropsTheItem) {
  auto dropped = std::make_shared<int>(0);
  // Moving empties the source's counter, so moved-from shells add nothing and each item is counted
  // once, where it finally dies.
  struct Tracked {
    std::shared_ptr<int> counter;
    Tracked(std::shared_ptr<int> c) : counter(std::move(c)) {}
    Tracked(Tracked&&) = default;
    ~Tracked() {
      if (counter) ++*counter;
    }
  };
  auto [tx, rx] = make_queue<Tracked>();
  EXPECT_TRUE(tx.send(Tracked(dropped)));
  { auto gone = std::move(rx); }
  EXPECT_EQ(*dropped, 1);  // the queued item went with the receiver
  EXPECT_FALSE(tx.send(Tracked(dropped)));
  EXPECT_EQ(*dropped, 2);
  EXPECT_EQ(tx.free_slots(), std::nullopt);
}

TEST(SenderQueue, AReceiverAssignedOverLetsItsOldQueueGo) {
  auto [old_tx, receiver] = make_queue<int>();
  auto [new_tx, new_rx] = make_queue<int>();
  ASSERT_TRUE(old_tx.send(1));
  // Assignment resets the receiver first, which marks the old queue's receiver as gone and drops
  // the queued 1.
  receiver = std::move(new_rx);
  EXPECT_FALSE(old_tx.send(2));
  ASSERT_TRUE(new_tx.send(3));
  new_tx.reset();
  EXPECT_EQ(receiver.receive(), 3);
  // Returns at once because new_tx was the last sender; with one still alive, this would wait
  // forever.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

}  // namespace
}  // namespace zonte
