/*
 * Exercises the outbox without any window system: a counter stands in for the wake callback and
 * the tests call take() themselves. They cover addressing, order across kinds of frame, the life
 * of channels over reloads and closes, and shutdown.
 */
#include "platform/webview/outbox.h"

#include "platform/webview/bridge_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zonte::webview {
namespace {

using nlohmann::json;

struct OutboxTest : ::testing::Test {
  std::atomic<int> wakes{0};
  // Must be a shared_ptr, because make_channel() hands out weak references to the box.
  std::shared_ptr<Outbox> box = std::make_shared<Outbox>([this] { ++wakes; });
};

TEST_F(OutboxTest, EventsReachOnlyTheirWindows) {
  box->window_opened("main");
  box->window_opened("panel");
  box->post(EventTarget::to("panel"), event_frame("panel:snapshot", 1));
  box->post(EventTarget::all(), event_frame("menu:quit", nullptr));
  box->post(EventTarget::to("detect"), event_frame("never", nullptr));  // no such window
  auto taken = box->take();
  ASSERT_EQ(taken["main"].size(), 1u);
  EXPECT_EQ(taken["main"][0]["event"], "menu:quit");
  ASSERT_EQ(taken["panel"].size(), 2u);
  EXPECT_EQ(taken["panel"][0]["event"], "panel:snapshot");
  EXPECT_FALSE(taken.contains("detect"));
  // Two posts queued frames before take(), and the one for the unknown window returned before the
  // wake flag was touched.
  EXPECT_EQ(wakes, 1);  // one wake per batch
}

TEST_F(OutboxTest, ReplyNeverOvertakesAnEarlierEvent) {
  box->window_opened("main");
  // Read before the worker starts, so the reply is bound to the page that is open now.
  const auto generation = *box->generation("main");
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) box->post(EventTarget::to("main"), event_frame("ai:live", i));
    box->post_to_page("main", generation, reply_frame(1, Reply::success("stopped")));
  });
  // After the join everything is queued: 100 events plus one reply make the 101 frames expected
  // below.
  worker.join();
  auto frames = box->take()["main"];
  ASSERT_EQ(frames.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(frames[i]["payload"], i);
  EXPECT_EQ(frames[100]["kind"], "reply");
}

TEST_F(OutboxTest, ChannelsDieWithTheirPage) {
  box->window_opened("main");
  auto channel = box->make_channel("main", *box->generation("main"), 1);
  EXPECT_TRUE(channel->send_bytes("ab"));
  EXPECT_TRUE(channel->send_json(json{{"n", 1}}));
  auto frames = box->take()["main"];
  ASSERT_EQ(frames.size(), 2u);
  // Bytes travel inside JSON as Base64, and the two bytes of "ab" encode to "YWI=".
  EXPECT_EQ(frames[0]["bytes"], "YWI=");
  EXPECT_EQ(frames[1]["value"], json({{"n", 1}}));

  box->page_started("main");  // reload: the old page's channel is gone, its queued frames too
  EXPECT_FALSE(channel->send_bytes("x"));
  EXPECT_TRUE(box->take().empty());

  // The channel id is 1 again, yet this channel works on its own because it carries the new
  // generation.
  auto second = box->make_channel("main", *box->generation("main"), 1);
  box->window_closed("main");
  EXPECT_FALSE(second->send_json(1));

  box->window_opened("main");
  auto third = box->make_channel("main", *box->generation("main"), 1);
  // Drops the only strong reference, so the channel's lock() comes back empty and the send reports
  // false.
  box.reset();  // the shell is gone while a worker still holds the channel
  EXPECT_FALSE(third->send_json(1));
}

TEST_F(OutboxTest, ShutDropsEverything) {
  box->window_opened("main");
  box->shut();
  box->post(EventTarget::all(), event_frame("e", 1));
  EXPECT_TRUE(box->take().empty());
}

}  // namespace
}  // namespace zonte::webview
