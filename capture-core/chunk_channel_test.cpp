/*
 * Tests the chunk queue alone and then together with the task that forwards chunks to a page. The
 * queue tests cover order, the end after the sender is gone, and the full and closed answers. The
 * forwarding tests end the task in two ways, by the channel's end and by the cancel token. Each
 * io_context runs for a bounded time, so a receiver that is never woken shows up as a failed check
 * instead of a hang.
 */
#include "capture-core/chunk_channel.h"
#include "capture-core/capture_test_support.h"
#include "capture-core/system_audio.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;

// Drains the channel on `io` until it ends, counting what arrived.
struct Drain {
  std::vector<std::string> got;
  int wakes = 0;
  bool ended = false;
};

// Takes the channel by value to keep it alive while the coroutine is suspended; `out` is a
// reference and must outlive the run.
boost::asio::awaitable<void> drain(std::shared_ptr<ChunkChannel> channel, Drain& out) {
  for (;;) {
    auto r = co_await channel->receive();
    if (r.ended) break;
    if (r.chunk) out.got.push_back(*r.chunk);
    else ++out.wakes;
  }
  out.ended = true;
}

TEST(ChunkChannel, QueuedChunksSurviveTheSenderGoingAway) {
  boost::asio::io_context io;
  auto channel = std::make_shared<ChunkChannel>(io.get_executor(), kChunkChannelCapacity);
  {
    // The sender is gone before the receiver first runs, so all six chunks, "aaaa" to "ffff", have
    // to come out of a channel that is already closed for sending.
    ChunkSender sender(channel);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sender.try_send(std::string(4, static_cast<char>('a' + i))), ChunkSendResult::accepted);
  }
  Drain out;
  boost::asio::co_spawn(io, drain(channel, out), boost::asio::detached);
  io.run_for(2s);
  ASSERT_TRUE(out.ended);
  ASSERT_EQ(out.got.size(), 6u);
  EXPECT_EQ(out.got.front(), "aaaa");
  EXPECT_EQ(out.got.back(), "ffff");
}

TEST(ChunkChannel, SenderOnAnotherThreadWhileTheReceiverWaits) {
  boost::asio::io_context io;
  auto channel = std::make_shared<ChunkChannel>(io.get_executor(), kChunkChannelCapacity);
  Drain out;
  boost::asio::co_spawn(io, drain(channel, out), boost::asio::detached);
  // 1000 chunks through 32 places: the sender meets a full queue whenever the receiver falls
  // behind, and tries the same number again. Its destructor at the end of the thread is what ends
  // the drain.
  std::thread sender_thread([channel] {
    ChunkSender sender(channel);
    for (int i = 0; i < 1000; ++i) {
      while (sender.try_send(std::to_string(i)) == ChunkSendResult::full) std::this_thread::yield();
    }
  });
  io.run_for(10s);
  sender_thread.join();
  ASSERT_TRUE(out.ended);
  ASSERT_EQ(out.got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(out.got[static_cast<size_t>(i)], std::to_string(i));
}

TEST(ChunkChannel, FullDropsAndAGoneReceiverCloses) {
  boost::asio::io_context io;
  auto channel = std::make_shared<ChunkChannel>(io.get_executor(), kChunkChannelCapacity);
  ChunkSender sender(channel);
  for (size_t i = 0; i < kChunkChannelCapacity; ++i) ASSERT_EQ(sender.try_send("x"), ChunkSendResult::accepted);
  EXPECT_EQ(sender.try_send("y"), ChunkSendResult::full);
  EXPECT_EQ(channel->queued(), kChunkChannelCapacity);
  channel->close_receiver();
  // Closing the receiver empties the queue, yet the next send answers closed and not accepted,
  // although there is room again.
  EXPECT_EQ(channel->queued(), 0u);
  EXPECT_EQ(sender.try_send("z"), ChunkSendResult::closed);
}

TEST(ForwardPcmChunks, PassesChunksUnchangedUntilTheCaptureEnds) {
  boost::asio::io_context io;
  auto channel = std::make_shared<ChunkChannel>(io.get_executor(), kChunkChannelCapacity);
  auto page = std::make_shared<test::RecordingChannel>();
  CancelToken token;
  {
    ChunkSender sender(channel);
    // The explicit lengths are needed because the samples contain zero bytes, where a plain
    // literal would be cut off.
    sender.try_send(std::string("\x01\x00\xff\x7f", 4));
    sender.try_send(std::string("\x02\x00", 2));
  }
  boost::asio::co_spawn(io, forward_pcm_chunks(token, channel, page), boost::asio::detached);
  io.run_for(2s);
  EXPECT_TRUE(io.stopped());  // the task ended by itself
  EXPECT_EQ(page->messages(), (std::vector<std::string>{std::string("\x01\x00\xff\x7f", 4), std::string("\x02\x00", 2)}));
}

TEST(ForwardPcmChunks, CancelStopsForwardingAtOnceAndClosesTheChannel) {
  boost::asio::io_context io;
  auto channel = std::make_shared<ChunkChannel>(io.get_executor(), kChunkChannelCapacity);
  auto page = std::make_shared<test::RecordingChannel>();
  CancelToken token;
  // The sender lives to the end of the test, so only the cancel can end the task, not the end of
  // the channel.
  ChunkSender sender(channel);
  boost::asio::co_spawn(io, forward_pcm_chunks(token, channel, page), boost::asio::detached);
  std::thread runner([&io] { io.run_for(5s); });
  ASSERT_EQ(sender.try_send("one"), ChunkSendResult::accepted);
  // Waiting for the first message proves that the task is already forwarding when the cancel
  // comes.
  ASSERT_TRUE(page->wait_for_count(1, 2s));
  token.cancel();  // the task waits in receive: the cancel must wake it
  runner.join();
  // Holds only if the context ran out of work before the 5 s were over, which means that the task
  // has ended.
  EXPECT_TRUE(io.stopped());
  EXPECT_EQ(sender.try_send("two"), ChunkSendResult::closed);
  EXPECT_EQ(page->count(), 1u);
}

}  // namespace
}  // namespace zonte
