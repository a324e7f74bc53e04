// Audio intake, the session handle and its signals, and the stop, against a stand-in owner task
// that runs on the real async runtime.
#include "ai/live_handle.h"
#include "ai/live_intake.h"
#include "ai/live_session.h"
#include "ai/live_start.h"

#include "platform/core/fake_app.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <string>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;

// Runs a coroutine on the app's runtime and blocks the calling thread for its result, so another
// thread has to drive the runtime. The 5 s limit turns a hang into a failed test, and an exception
// thrown by the coroutine comes out of get().
template <class T>
T run(FakeApp& app, asio::awaitable<T> work) {
  auto future = asio::co_spawn(app.runtime(), std::move(work), asio::use_future);
  if (future.wait_for(5s) != std::future_status::ready) throw std::runtime_error("timed out");
  return future.get();
}

// An all-zero body, which decodes to silence. The default size is the one the parser accepts, so
// tests about queueing or sessions don't trip over the size check.
std::string parcel_bytes(std::size_t size = kParcelBytes) { return std::string(size, '\0'); }

// A FakeApp with the AI state the live commands use.
struct LiveApp : FakeApp {
  // The live commands look their session slot up through AiState, so it has to be managed before a
  // test calls app.state<setup::AiState>().
  LiveApp() { states().manage(std::make_shared<setup::AiState>()); }
};

TEST(LiveIntake, ParcelChecksInOrderWithExactTexts) {
  struct Case {
    std::optional<std::string_view> leg;
    std::size_t size;
    std::string_view failure;  // empty: accepted
  };
  // The leg has to match exactly: "You" and " you" fail although only case or a space differs.
  // Sizes one byte below and above 3200 pin the check to equality, not to a minimum or maximum.
  const Case cases[] = {
      {"you", 3200, ""},
      {"them", 3200, ""},
      {"you", 3199, kLiveAudioSize},
      {"them", 3201, kLiveAudioSize},
      {"You", 3200, kLiveAudioLeg},
      {" you", 3200, kLiveAudioLeg},
      {std::nullopt, 3200, kLiveAudioLeg},
      {std::nullopt, 10, kLiveAudioLeg},  // the leg is tested first
  };
  for (const auto& c : cases) {
    auto got = parse_live_audio(c.leg, parcel_bytes(c.size));
    if (c.failure.empty()) {
      ASSERT_TRUE(got) << got.error();
      // Two bytes make one sample, so 3200 bytes give 1600 samples.
      EXPECT_EQ(got->chunk.size(), 1600u);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.failure);
    }
  }
}

TEST(LiveIntake, SamplesAreSignedLittleEndian) {
  std::string body = parcel_bytes();
  // Each pair is in wire order, low byte first: 0x34, 0x12 gives 0x1234. A decoder that swaps the
  // bytes fails on that pair, and the extremes 0x8000 = -32768 and 0xFFFF = -1 check that the sign
  // survives.
  const std::array<std::pair<std::array<unsigned char, 2>, std::int16_t>, 5> samples = {{
      {{0x00, 0x80}, -32768}, {{0xFF, 0x7F}, 32767}, {{0x01, 0x00}, 1}, {{0xFF, 0xFF}, -1}, {{0x34, 0x12}, 0x1234}}};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    body[2 * i] = static_cast<char>(samples[i].first[0]);
    body[2 * i + 1] = static_cast<char>(samples[i].first[1]);
  }
  auto got = parse_live_audio("them", body);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->leg, LiveLeg::Them);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(got->chunk[i], samples[i].second) << i;
  // The last sample comes from untouched zero bytes, which shows that the chunk reaches to the end
  // of the parcel.
  EXPECT_EQ(got->chunk[1599], 0);
}

TEST(LiveIntake, QueuesOnlyForTheRunningSessionsSides) {
  LiveApp app;
  auto& live = app.state<setup::AiState>().live;
  EXPECT_EQ(ai_live_audio(app, true, "you", parcel_bytes()).error(), kLiveNotRunning);
  EXPECT_EQ(ai_live_audio(app, true, "them", parcel_bytes()).error(), kLiveNotRunning);
  // The slot is still empty here, yet the answer is the raw-body failure: that check comes before
  // the one for a running session.
  EXPECT_EQ(ai_live_audio(app, false, "you", parcel_bytes()).error(), kLiveAudioRaw);

  // A session with only the "you" side, so that a parcel for "them" meets a running session that
  // doesn't transcribe it.
  const std::array legs = {LiveLeg::You};
  auto made = new_live_handle(app.runtime().get_executor(), legs);
  live.swap_in(std::move(made.handle));
  EXPECT_EQ(ai_live_audio(app, true, "them", parcel_bytes()).error(), kLiveSideNotTranscribed);
  EXPECT_EQ(ai_live_audio(app, true, "you", parcel_bytes()), json(nullptr));
  EXPECT_EQ(made.ends.you_audio->size(), 1u);
  EXPECT_EQ(made.ends.them_audio->size(), 0u);
  // The accepted parcel left the wake signal set. Taking it clears it, so the second look finds
  // nothing.
  EXPECT_TRUE(made.ends.wake->try_take());
  EXPECT_FALSE(made.ends.wake->try_take());

  // Once the handle has left the slot, parcels are refused although the owner still runs.
  auto taken = live.take();
  // `taken` still holds the handle and with it the queue senders, so the refusal comes from the
  // empty slot and not from a closed queue.
  EXPECT_EQ(ai_live_audio(app, true, "you", parcel_bytes()).error(), kLiveNotRunning);
}

TEST(LiveIntake, FullQueueDropsTheOldestAndCountsIt) {
  LegAudioQueue queue;
  // Every sample of a chunk holds the chunk's number, so the front of the queue tells which chunk
  // was dropped. 101 pushes are one more than the queue holds.
  for (int i = 0; i < 101; ++i) queue.push(AudioChunk(1600, static_cast<std::int16_t>(i)));
  EXPECT_EQ(queue.size(), 100u);
  EXPECT_EQ(queue.dropped(), 1u);
  auto first = queue.pop();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0], 1);  // chunk 0 is gone
  for (int i = 0; i < 150; ++i) queue.push(AudioChunk(1600, 0));
  EXPECT_EQ(queue.dropped(), 1u + 149u);  // 99 left after the pop: one fits, 149 push one out
  EXPECT_EQ(queue.size(), 100u);
}

// A stand-in owner: records control messages, and on Stop emits "closed" for its side, then
// ends (dropping its done sender).
struct StandInOwner {
  // Shared because the test and the owner's coroutine both use them. The counter is atomic as the
  // two run on different threads; the plain vector is read once the stop has been waited for, when
  // the owner no longer writes to it.
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::atomic<int>> stops = std::make_shared<std::atomic<int>>(0);
};

StandInOwner spawn_stand_in_owner(FakeApp& app, LiveOwnerEnds ends, std::shared_ptr<std::vector<std::string>> seen) {
  StandInOwner owner;
  owner.seen = std::move(seen);
  // co_spawn gets the lambda itself and not an awaitable made from it, so it keeps the closure
  // alive until the coroutine ends. The captures live in that closure, and `ends` is dropped with
  // it, which is what signals the owner's end.
  asio::co_spawn(app.runtime(),
                 [&app, ends = std::move(ends), seen = owner.seen, stops = owner.stops]() mutable -> asio::awaitable<void> {
                   for (;;) {
                     auto message = co_await ends.control.receive();
                     // SignInBack doesn't end the owner. Anything else does: a Stop, or the empty
                     // answer that receive() gives when all control senders are gone, recorded
                     // under its own name so a test can tell the two apart.
                     if (message == OwnerControl::SignInBack) {
                       seen->push_back("sign-in back");
                       continue;
                     }
                     seen->push_back(message ? "stop" : "closed channel");
                     ++*stops;
                     // The orderly end takes a while.
                     asio::steady_timer timer(co_await asio::this_coro::executor, 30ms);
                     // Without this delay a stop that doesn't wait for the owner could still pass
                     // by luck.
                     co_await timer.async_wait(asio::use_awaitable);
                     emit_live_event(app, {LiveLeg::You, LiveEventKind::Closed, ""});
                     co_return;
                   }
                 },
                 asio::detached);
  return owner;
}

TEST(LiveStop, WaitsForTheOwnersEndAndRunsTheStopActionFirst) {
  LiveApp app;
  auto& live = app.state<setup::AiState>().live;
  // Stopping with an empty slot is a success and answers null, the same as a real stop.
  EXPECT_EQ(run(app, ai_live_stop(app)), json(nullptr));  // nothing running

  const std::array legs = {LiveLeg::You};
  auto made = new_live_handle(app.runtime().get_executor(), legs);
  auto seen = std::make_shared<std::vector<std::string>>();
  // The stop action writes to the same list as the owner, so the list records which of the two
  // came first.
  made.handle.stop_action = [seen] { seen->push_back("stop action"); };
  auto owner = spawn_stand_in_owner(app, std::move(made.ends), seen);
  live.swap_in(std::move(made.handle));

  // Two stops at once: the first ends the session, the second finds the slot empty.
  auto first = asio::co_spawn(app.runtime(), ai_live_stop(app), asio::use_future);
  auto second = asio::co_spawn(app.runtime(), ai_live_stop(app), asio::use_future);
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  // The page already has "closed" when the stop answers.
  EXPECT_EQ(app.emits_named("ai:live").size(), 1u);
  EXPECT_EQ(first.get(), json(nullptr));
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second.get(), json(nullptr));
  // One "stop" for two calls: the second stop neither reaches the owner nor runs the stop action
  // again.
  EXPECT_EQ(*seen, (std::vector<std::string>{"stop action", "stop"}));
  EXPECT_EQ(owner.stops->load(), 1);
  EXPECT_FALSE(live.slot.has_value());
}

TEST(LiveStop, OwnerThatAlreadyEndedStopsAtOnce) {
  LiveApp app;
  auto& live = app.state<setup::AiState>().live;
  const std::array legs = {LiveLeg::Them, LiveLeg::You};
  auto made = new_live_handle(app.runtime().get_executor(), legs);
  // Both sides count as active even though they are given in the order them, you.
  EXPECT_TRUE(made.handle.you_active && made.handle.them_active);
  { auto owner_gone = std::move(made.ends); }  // control receiver and done sender dropped
  live.swap_in(std::move(made.handle));
  // No one is left to receive the Stop, so waiting for an answer to it would run into the 5 s
  // limit of run().
  EXPECT_EQ(run(app, ai_live_stop(app)), json(nullptr));
}

TEST(LiveStop, ReplacingStopsTheRunningSessionEvenWhenTheNewStartFails) {
  LiveApp app;
  auto& live = app.state<setup::AiState>().live;
  const std::array legs = {LiveLeg::You};
  auto made = new_live_handle(app.runtime().get_executor(), legs);
  auto seen = std::make_shared<std::vector<std::string>>();
  auto owner = spawn_stand_in_owner(app, std::move(made.ends), seen);
  live.swap_in(std::move(made.handle));

  // The new start fails at once. The old session must have ended by then all the same, and the
  // slot stays empty instead of getting the old handle back.
  auto result = run(app, replace_live_session(live, []() -> asio::awaitable<std::expected<LiveHandle, std::string>> {
    co_return std::unexpected(std::string("no"));
  }));
  EXPECT_EQ(result.error(), "no");
  EXPECT_EQ(*seen, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(app.emits_named("ai:live").size(), 1u);
  EXPECT_FALSE(live.slot.has_value());
  EXPECT_EQ(ai_live_audio(app, true, "you", parcel_bytes()).error(), kLiveNotRunning);
}

TEST(LiveStart, AnswersTheHostedAccountAndArgumentFailures) {
  LiveApp app;
  // No ai.json: the built-in hosted account, which does its AI on its own server.
  auto answer = run(app, ai_live_start(app, json{{"legs", json::array({{{"leg", "you"}, {"lang", "en"}}})}}));
  EXPECT_EQ(answer.error(), kHostedAccountAi);
  // The same hosted account is in use here, yet the argument failure comes out, so the arguments
  // are decoded before the account is looked at.
  EXPECT_EQ(run(app, ai_live_start(app, json{{"legs", "x"}})).error(),
            "invalid args `req` for command `ai_live_start`: invalid type: string \"x\", expected a sequence");
  // No reason given means the setup is absent; a given reason yields a text that names the fault
  // and asks for a restart.
  EXPECT_EQ(live_setup_error_text(std::nullopt), "Add the Google Cloud project (ai.json)");
  EXPECT_EQ(live_setup_error_text(std::string(kNoVoiceEndpoint)),
            "ai.json: no Azure voice endpoint (voiceLive.endpoint). Fix it, then restart Zonte");
}

}  // namespace
}  // namespace zonte::ai
