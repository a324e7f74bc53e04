// The owner's decisions on a manual clock: every rotation, stop, back-off and sign-in wait runs
// at once, with the effects recorded.
#include "ai/live_owner_core.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zonte::ai {
namespace {

// Counts the live fakes through a shared counter, so a test can tell that a session was really
// destroyed and not merely marked closed.
struct FakeOpened : LiveOpenedSession {
  explicit FakeOpened(std::shared_ptr<int> open) : open_(std::move(open)) { ++*open_; }
  ~FakeOpened() override { --*open_; }
  std::shared_ptr<int> open_;
};

// Records are keyed by side and session id and stay after a close, so a test can still read what
// an old session was sent once the next one is open.
struct Recorder : LiveOwnerEffects {
  struct Io {
    std::vector<std::string> texts;
    // Stays at 8 unless `writer_keeps_up` is false or a test sets it by hand.
    std::size_t room = kTextQueueSlots;
    bool closed = false;
    std::unique_ptr<LiveOpenedSession> opened;
  };
  std::vector<std::string> lines;
  std::vector<LiveEvent> events;
  std::map<std::pair<std::size_t, std::uint64_t>, Io> io;
  std::vector<std::pair<std::size_t, std::string>> connectors;
  int aborts = 0;
  bool writer_keeps_up = true;  // every queued text is sent at once

  std::string audio_message(std::span<const std::int16_t> samples) override {
    return "audio " + std::to_string(samples.size());
  }
  std::string flush_message() override { return "flush"; }
  std::string discard_message() override { return "clear"; }
  void spawn_session_io(std::size_t leg, std::uint64_t id, std::unique_ptr<LiveOpenedSession> opened) override {
    io[{leg, id}].opened = std::move(opened);
  }
  std::optional<std::size_t> text_queue_room(std::size_t leg, std::uint64_t id) override {
    auto it = io.find({leg, id});
    // An unknown session has no room, just like a closed one, as the interface asks.
    if (it == io.end() || it->second.closed) return std::nullopt;
    return it->second.room;
  }
  bool queue_text(std::size_t leg, std::uint64_t id, std::string text) override {
    // `at` throws for a session that was not spawned, so a wrong id fails the test instead of
    // creating a record.
    Io& s = io.at({leg, id});
    if (s.closed || s.room == 0) return false;
    s.texts.push_back(std::move(text));
    if (!writer_keeps_up) --s.room;
    return true;
  }
  void close_session_io(std::size_t leg, std::uint64_t id) override {
    Io& s = io.at({leg, id});
    s.closed = true;
    // Destroying the fake lowers the shared counter, while the texts in the record remain.
    s.opened.reset();
  }
  void start_connector(std::size_t leg, const std::string& lang) override { connectors.emplace_back(leg, lang); }
  void abort_connectors() override { ++aborts; }
  void emit(const LiveEvent& event) override { events.push_back(event); }
  void log(std::string line) override { lines.push_back(std::move(line)); }

  // Hands over the lines and empties the list, so each expectation covers just what happened since
  // the last call.
  std::vector<std::string> take_lines() { return std::exchange(lines, {}); }
  std::vector<LiveEvent> take_events() { return std::exchange(events, {}); }
};

// 1600 samples that the core counts as 100 ms, swinging between 3000 and -3000 so the policy takes
// them for speech. `kQuiet` has the same length at zero level and leaves no speech to flush.
const AudioChunk kSpeech = [] {
  AudioChunk c(1600);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = (i % 2 == 0) ? 3000 : -3000;
  return c;
}();
const AudioChunk kQuiet(1600, 0);

// The owner's loop on a manual clock: a turn, then the earlier of the next tick and the next
// deadline, as the async shell sleeps.
struct Owner {
  // Adopts one fake per side at time 0 and runs the tick of time 0, so each test starts with its
  // sessions open and the next tick at 1000.
  Owner(LiveProviderKind provider, std::vector<LegRequest> legs)
      : core(provider, legs, you, them, rec) {
    std::vector<std::unique_ptr<LiveOpenedSession>> first;
    for (std::size_t i = 0; i < legs.size(); ++i) first.push_back(std::make_unique<FakeOpened>(open));
    core.adopt_first_sessions(0, std::move(first));
    run_until(0);
  }

  // Runs turns and ticks up to and including `end`.
  void run_until(LiveMs end) {
    // The first turn runs at the old time, before the clock moves. Audio pushed just before a call
    // is therefore sent at the previous `now`, not at `end`; several expected times depend on
    // this.
    for (;;) {
      if (core.turn(now)) return;
      LiveMs next = next_tick;
      // A deadline already past is handled at the present time, so the clock does not run
      // backwards.
      if (auto d = core.next_deadline(); d && *d < next) next = std::max(*d, now);
      if (next > end) {
        now = end;
        core.turn(now);
        return;
      }
      now = next;
      // When a tick and a deadline fall together the tick goes first, and the turn at the top of
      // the loop then handles the deadline.
      if (now == next_tick) {
        core.on_tick(now);
        next_tick += 1000;
      }
    }
  }
  // The turn right after the event lets a reconnect with no delay start its connector before the
  // test looks.
  void event(OwnerEvent e) {
    core.on_event(std::move(e), now);
    core.turn(now);
  }
  void connected(std::size_t leg, bool ok, LiveConnectFailure failure = {"Azure could not be reached", false}) {
    if (ok) {
      event({OwnerEvent::Connected{leg, std::make_unique<FakeOpened>(open)}});
    } else {
      event({OwnerEvent::Connected{leg, std::unexpected(failure)}});
    }
  }
  void transcript(std::size_t leg, std::uint64_t session, TranscriptKind kind) {
    event({OwnerEvent::Transcript{leg, session, std::move(kind)}});
  }
  void ended(std::size_t leg, std::uint64_t session, SessionEnd end) {
    event({OwnerEvent::SessionEnded{leg, session, end}});
  }
  void control(std::optional<OwnerControl> message) {
    core.on_control(message, now);
    core.turn(now);
  }

  std::shared_ptr<LegAudioQueue> you = std::make_shared<LegAudioQueue>();
  std::shared_ptr<LegAudioQueue> them = std::make_shared<LegAudioQueue>();
  std::shared_ptr<int> open = std::make_shared<int>(0);
  Recorder rec;
  // Declared after the queues and the recorder because its constructor uses them, and members are
  // built in declaration order. It is also destroyed before the recorder it refers to.
  LiveOwnerCore core;
  LiveMs now = 0;
  LiveMs next_tick = 0;
};

using Lines = std::vector<std::string>;
using Events = std::vector<LiveEvent>;
constexpr auto You = LiveLeg::You;
constexpr auto Them = LiveLeg::Them;

// No audio was sent, so there is nothing to flush and both sessions close within the stop itself.
// The turn that follows writes the closing lines, which is why they come after both sides' "stop"
// lines.
TEST(LiveOwner, StopWithNothingPendingClosesAtOnceAndEndsWithClosedPerSide) {
  Owner o(LiveProviderKind::Azure, {{You, "en"}, {Them, "de"}});
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: session 1 open", "them: session 1 open"}));
  EXPECT_EQ(*o.open, 2);
  o.run_until(5'000);
  o.control(OwnerControl::Stop);
  EXPECT_TRUE(o.core.ended());
  EXPECT_EQ(o.rec.aborts, 1);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: stop", "you: session 1 closed", "them: stop", "them: session 1 closed",
                                       "you: closed: audio 0 ms, 0 transcripts, starved false, clean true",
                                       "them: closed: audio 0 ms, 0 transcripts, starved false, clean true"}));
  EXPECT_EQ(o.rec.take_events(), (Events{{You, LiveEventKind::Closed, ""}, {Them, LiveEventKind::Closed, ""}}));
  EXPECT_EQ(*o.open, 0);
  // A second stop, or the channel closing, changes nothing.
  o.control(std::nullopt);
  EXPECT_TRUE(o.rec.take_lines().empty());
}

// Runs the same stop twice, once with an answer and once without. The stop comes at 100, so the
// unanswered session closes at 1600.
TEST(LiveOwner, StopWithPendingSpeechWaitsForANonEmptyFinalOrOneAndAHalfSeconds) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    Owner o(LiveProviderKind::Azure, {{You, "en"}});
    o.rec.take_lines();
    o.you->push(kSpeech);
    o.run_until(100);
    EXPECT_EQ(o.rec.io.at({0, 1}).texts, (Lines{"audio 1600"}));
    o.control(OwnerControl::Stop);
    EXPECT_EQ(o.rec.take_lines(), (Lines{"you: flush (Stop)", "you: stop"}));
    EXPECT_EQ(o.rec.io.at({0, 1}).texts.back(), "flush");
    // Audio still queued for a session that closes for the stop goes on being sent.
    o.you->push(kQuiet);
    o.run_until(200);
    EXPECT_EQ(o.rec.io.at({0, 1}).texts.back(), "audio 1600");
    // An empty final (a failed transcription) is no answer to the flush.
    o.transcript(0, 1, TranscriptKind::final_text(""));
    EXPECT_FALSE(o.core.ended());
    if (answered) {
      o.transcript(0, 1, TranscriptKind::final_text("bye"));
      EXPECT_TRUE(o.core.ended());
      EXPECT_EQ(o.now, 200u);
    } else {
      // One millisecond before the deadline the session is still open.
      o.run_until(100 + 1'499);
      EXPECT_FALSE(o.core.ended());
      o.run_until(100 + 1'500);
      EXPECT_TRUE(o.core.ended());
    }
    Lines lines = o.rec.take_lines();
    EXPECT_EQ(lines.front(), "you: session 1 closed");
    // Two parcels of 100 ms make 200: the speech before the stop and the quiet one after it. The
    // empty final is not counted as a transcript, hence 1 or 0.
    EXPECT_EQ(lines.back(), std::string("you: closed: audio 200 ms, ") + (answered ? "1" : "0") +
                                " transcripts, starved false, clean true");
    Events events = o.rec.take_events();
    if (answered) EXPECT_EQ(events.front(), (LiveEvent{You, LiveEventKind::Final, "bye"}));
    EXPECT_EQ(events.back(), (LiveEvent{You, LiveEventKind::Closed, ""}));
  }
}

// 55 minutes are 3300000 ms, and the check one millisecond earlier shows that nothing starts too
// soon. Without speech there is no flush to wait for, so close, reconnect and connector start
// share the same millisecond.
TEST(LiveOwner, AzureRotatesAfter55MinutesAndReconnectsWithoutANotice) {
  Owner o(LiveProviderKind::Azure, {{You, "en"}});
  o.rec.take_lines();
  o.run_until(3'299'999);
  EXPECT_TRUE(o.rec.connectors.empty());
  o.run_until(3'300'000);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: rotation (Timer)", "you: session 1 closed", "you: reconnect in 0 ms"}));
  EXPECT_EQ(o.rec.connectors, (std::vector<std::pair<std::size_t, std::string>>{{0, "en"}}));
  o.connected(0, true);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: session 2 open"}));
  EXPECT_TRUE(o.rec.take_events().empty());
  // One live fake means the old session was destroyed and the new one kept.
  EXPECT_EQ(*o.open, 1);
}

// The speech is sent at 509000 and the tick at 510000 rotates. Its flush is unanswered, so the old
// session may live until 511000, and the checks in between look at where new audio goes.
TEST(LiveOwner, GoogleRotationWithSpeechHoldsAudioUntilTheOldSessionIsGone) {
  Owner o(LiveProviderKind::Google, {{Them, "fr"}});
  o.rec.take_lines();
  o.run_until(509'000);
  o.them->push(kSpeech);
  o.run_until(509'500);
  o.run_until(510'000);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"them: flush (Rotation)", "them: rotation (Timer)"}));
  // Closing for a rotation: no more audio to the old session.
  o.them->push(kSpeech);
  o.run_until(510'900);
  // At 510900 the close is still 100 ms away, and the parcel waits in the side's queue.
  EXPECT_EQ(o.them->size(), 1u);
  // A late answer of the flush closes it.
  o.transcript(0, 1, TranscriptKind::final_text("au revoir"));
  EXPECT_EQ(o.rec.take_lines(), (Lines{"them: session 1 closed", "them: reconnect in 0 ms"}));
  o.connected(0, true);
  // The waiting audio goes to the new session.
  EXPECT_EQ(o.rec.io.at({0, 2}).texts, (Lines{"audio 1600"}));
  // A late final of the old session is dropped.
  o.transcript(0, 1, TranscriptKind::final_text("late"));
  EXPECT_EQ(o.rec.take_events(), (Events{{Them, LiveEventKind::Final, "au revoir"}}));
}

TEST(LiveOwner, BackoffLadderToGaveUpThenTheSignInBringsItBack) {
  Owner o(LiveProviderKind::Azure, {{You, "en"}});
  o.run_until(10'000);
  o.rec.take_lines();
  o.ended(0, 1, SessionEnd::Failed);
  EXPECT_EQ(o.rec.take_events(), (Events{{You, LiveEventKind::Degraded, "Lost the connection to Azure. Trying again"}}));
  std::vector<LiveMs> starts;
  // The end at 10000 starts the first connector within its own event, so the inner loop has
  // nothing to do on the first pass. Later passes jump to the back-off deadline that the failure
  // before them set.
  for (int attempt = 0; attempt < 6; ++attempt) {
    while (o.rec.connectors.size() <= static_cast<std::size_t>(attempt)) o.run_until(*o.core.next_deadline());
    starts.push_back(o.now);
    o.connected(0, false);
  }
  // The first attempt follows the loss at once; the waits after that are 1, 2, 4, 8 and 16
  // seconds. The sixth failure gives up.
  EXPECT_EQ(starts, (std::vector<LiveMs>{10'000, 11'000, 13'000, 17'000, 25'000, 41'000}));
  Lines lines = o.rec.take_lines();
  EXPECT_EQ(lines.back(), "you: gave up reconnecting");
  EXPECT_EQ(std::ranges::count(lines, std::string("you: connect failed: Azure could not be reached")), 6);
  EXPECT_EQ(o.rec.take_events(),
            (Events{{You, LiveEventKind::Degraded, "Could not reconnect to Azure. Stop and start the meeting again"}}));
  // More than two minutes without a seventh attempt show that no deadline was left behind.
  o.run_until(200'000);
  EXPECT_EQ(o.rec.connectors.size(), 6u);

  o.control(OwnerControl::SignInBack);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: the sign-in is back", "you: reconnect in 0 ms"}));
  EXPECT_EQ(o.rec.connectors.size(), 7u);
  o.connected(0, true);
  EXPECT_EQ(o.rec.take_events(), (Events{{You, LiveEventKind::Recovered, ""}}));
}

TEST(LiveOwner, SignOutMidSessionWaitsForTheSignIn) {
  // The two texts differ so that the test can tell which failure's reason is on the page.
  const LiveConnectFailure sign_in{"Sign in in Settings to use AI", true};
  const LiveConnectFailure again{"Sign in again in Settings to use AI", true};
  Owner o(LiveProviderKind::Google, {{You, "en"}, {Them, "en"}});
  o.run_until(20'000);
  o.rec.take_lines();
  // The provider drops the session of a signed-out user; the reconnect finds no sign-in.
  o.ended(1, 1, SessionEnd::Failed);
  // The reconnect has no delay, so its connector starts in the same turn as the loss.
  EXPECT_EQ(o.rec.connectors.size(), 1u);
  o.connected(1, false, sign_in);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"them: session 1 ended (Failed)", "them: reconnect in 0 ms",
                                       "them: waiting for the sign-in: Sign in in Settings to use AI"}));
  // The notice already stands: it shows the latest reason.
  EXPECT_EQ(o.rec.take_events(), (Events{{Them, LiveEventKind::Degraded, "Lost the connection to Google. Trying again"},
                                         {Them, LiveEventKind::Degraded, "Sign in in Settings to use AI"}}));
  o.run_until(300'000);
  EXPECT_EQ(o.rec.connectors.size(), 1u);  // nothing reconnects while the sign-in is missing
  EXPECT_TRUE(o.core.leg(1).state.awaiting_sign_in);
  EXPECT_EQ(o.core.leg(0).session, 1u);  // the other side carries on

  o.control(OwnerControl::SignInBack);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"them: the sign-in is back", "them: reconnect in 0 ms"}));
  // Still no sign-in: the notice is already up, so the new reason is emitted directly.
  o.connected(1, false, again);
  EXPECT_EQ(o.rec.take_events(), (Events{{Them, LiveEventKind::Degraded, "Sign in again in Settings to use AI"}}));
  o.control(OwnerControl::SignInBack);
  o.connected(1, true);
  EXPECT_EQ(o.rec.take_events(), (Events{{Them, LiveEventKind::Recovered, ""}}));
  // A successful opening clears the sign-in reason, so a later loss shows the general text again.
  EXPECT_FALSE(o.core.leg(1).last_error.has_value());

  // A side with no notice standing gets Degraded with the sign-in text itself.
  o.run_until(o.now + 10'000);
  // Session 2 opened at 300000 and ends at 310000, ten seconds old.
  o.ended(1, 2, SessionEnd::Clean);  // old enough: reconnects at once, no notice
  EXPECT_TRUE(o.rec.take_events().empty());
  o.connected(1, false, sign_in);
  EXPECT_EQ(o.rec.take_events(), (Events{{Them, LiveEventKind::Degraded, "Sign in in Settings to use AI"}}));
  // SignInBack leaves an open side alone.
  o.rec.take_lines();
  o.control(OwnerControl::SignInBack);
  // The lines name just "them", which waits for the sign-in; "you" has an open session and is
  // skipped.
  EXPECT_EQ(o.rec.take_lines(), (Lines{"them: the sign-in is back", "them: reconnect in 0 ms"}));
}

// At the stop one side has a connector running and the other has speech unflushed. The stop comes
// at 2100, so "them" closes at 3600 at the latest.
TEST(LiveOwner, StopWhileASideReconnects) {
  Owner o(LiveProviderKind::Azure, {{You, "en"}, {Them, "en"}});
  o.run_until(2'000);
  o.ended(0, 1, SessionEnd::Failed);  // young: back-off, connector started at once
  o.them->push(kSpeech);
  o.run_until(2'100);
  ASSERT_EQ(o.rec.connectors.size(), 1u);
  o.rec.take_lines();
  o.rec.take_events();
  o.control(OwnerControl::Stop);
  EXPECT_EQ(o.rec.aborts, 1);
  EXPECT_FALSE(o.core.ended());  // "them" waits for its flush's answer
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: stop", "them: flush (Stop)", "them: stop"}));
  // Results that still arrive after the stop began: an opened session is dropped, a failure logged.
  o.connected(0, true);
  // The refused opening has still used up id 2, although the session was not adopted.
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: session 2 opened when it must not: closed"}));
  // The one left is the session of "them"; the refused fake is already destroyed.
  EXPECT_EQ(*o.open, 1);
  // A real connector reports once. The second result for the same side is there to cover the
  // failure branch after a stop as well.
  o.connected(0, false);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: connect ended by the stop: Azure could not be reached"}));
  o.run_until(2'100 + 1'500);
  EXPECT_TRUE(o.core.ended());
  // "you" ends with clean false because its session was lost and did not come back, while "them"
  // closed for the stop alone.
  EXPECT_EQ(o.rec.take_lines(),
            (Lines{"them: session 1 closed", "you: closed: audio 0 ms, 0 transcripts, starved false, clean false",
                   "them: closed: audio 100 ms, 0 transcripts, starved false, clean true"}));
  EXPECT_EQ(o.rec.connectors.size(), 1u);
}

// The room is set to 1, too little for audio but enough for the flush that Stop sends. The order
// of the texts then shows that the flush went ahead of the parcel still waiting.
TEST(LiveOwner, AudioNeedsTwoFreeSlotsButAFlushNeedsOne) {
  Owner o(LiveProviderKind::Google, {{You, "en"}});
  o.rec.writer_keeps_up = false;
  o.you->push(kSpeech);
  o.run_until(100);
  auto& io = o.rec.io.at({0, 1});
  EXPECT_EQ(io.texts.size(), 1u);
  io.room = 1;
  o.you->push(kQuiet);
  o.run_until(200);
  EXPECT_EQ(o.you->size(), 1u);
  o.rec.take_lines();
  o.control(OwnerControl::Stop);
  EXPECT_EQ(io.texts.back(), "flush");
  // The flush took the last slot and counts as unanswered, which keeps the session open until
  // 1700.
  EXPECT_EQ(o.core.leg(0).pending_flushes, 1u);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: flush (Stop)", "you: stop"}));
  io.room = 8;  // the writer caught up
  o.run_until(300);
  // Audio resumes at 300 although a close is pending, because that close is for the stop and not
  // for a rotation.
  EXPECT_EQ(io.texts.back(), "audio 1600");
  EXPECT_EQ(o.you->size(), 0u);
}

TEST(LiveOwner, TranscriptsReachThePageOnlyWithTextButAlwaysThePolicy) {
  Owner o(LiveProviderKind::Google, {{You, "en"}});
  o.run_until(1'000);
  o.transcript(0, 1, TranscriptKind::interim(""));
  // The empty interim emits nothing, yet the policy notes the time, so a provider that sends
  // messages without text does not look silent.
  EXPECT_EQ(o.core.leg(0).state.last_message_at, 1'000u);
  o.run_until(2'000);
  o.transcript(0, 1, TranscriptKind::interim("hel"));
  o.transcript(0, 1, TranscriptKind::final_text("hello"));
  o.transcript(0, 1, TranscriptKind::ready());
  // Session 7 was not adopted, so its text reaches neither the page nor the policy.
  o.transcript(0, 7, TranscriptKind::final_text("not ours"));
  EXPECT_EQ(o.rec.take_events(), (Events{{You, LiveEventKind::Interim, "hel"}, {You, LiveEventKind::Final, "hello"}}));
  // The two counted are "hel" and "hello", the ones that carry text.
  EXPECT_EQ(o.core.leg(0).state.transcripts, 2u);
  EXPECT_EQ(o.core.leg(0).state.last_message_at, 2'000u);
}

TEST(LiveOwner, StarvedSideAndDroppedAudioReachTheLastLine) {
  Owner o(LiveProviderKind::Google, {{You, "en"}});
  for (int batch = 0; batch < 3; ++batch) {
    // A batch is 100 parcels because the queue keeps no more than that; the overflow further down
    // depends on the same limit.
    for (int i = 0; i < 100; ++i) o.you->push(kQuiet);
    o.run_until(o.now + 10'000);
  }
  for (int i = 0; i < 10; ++i) o.you->push(kQuiet);
  o.run_until(o.now + 1'000);
  // The writer stalls: the side's queue overflows by 5 parcels.
  o.rec.io.at({0, 1}).room = 0;
  for (int i = 0; i < 105; ++i) o.you->push(kQuiet);
  o.rec.take_lines();
  o.run_until(o.now + 1'000);
  // Of 105 parcels the queue keeps 100, so 5 are lost, at 100 ms each. The loss is logged by the
  // tick at 32000.
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: audio backlog over 10 s: dropped 500 ms of audio (500 ms in all)"}));
  o.rec.io.at({0, 1}).room = 8;
  // With room again, the stop first sends the 100 waiting parcels. They are quiet, so there is no
  // flush to wait for and the side closes at once.
  o.control(OwnerControl::Stop);
  o.run_until(o.now);
  // 300 and 10 parcels went out before the stall and 100 after it, 410 in all or 41000 ms. That is
  // over the 30000 ms limit without a transcript, so the side counts as starved.
  EXPECT_EQ(o.rec.take_lines().back(),
            "you: closed: audio 41000 ms, 0 transcripts, starved true, clean true, dropped 500 ms");
}

TEST(LiveOwner, WatchdogRestartThroughTheOwner) {
  Owner o(LiveProviderKind::Google, {{You, "en"}});
  o.rec.take_lines();
  // Speech every second, no message from the provider.
  for (LiveMs t = 100; t <= 31'000; t += 1'000) {
    o.you->push(kSpeech);
    o.run_until(t);
  }
  o.run_until(31'000);
  // The session opened at 0 and had no message, hence 31000 ms. The last parcel was pushed before
  // the run to 30100 and so was sent at 29100, which is 1900 ms before the tick at 31000.
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: flush (Watchdog)", "you: restart: no message for 31000 ms, speech 1900 ms ago"}));
  // The flush is unanswered: the session closes a second later, and the restart counts as trouble.
  o.run_until(31'999);
  EXPECT_TRUE(o.rec.take_lines().empty());
  o.run_until(32'000);
  EXPECT_EQ(o.rec.take_lines(), (Lines{"you: session 1 closed", "you: reconnect in 0 ms"}));
  EXPECT_EQ(o.rec.take_events(), (Events{{You, LiveEventKind::Degraded, "Lost the connection to Google. Trying again"}}));
  EXPECT_EQ(o.rec.connectors.size(), 1u);
}

// Each guard lives in its own scope, so leaving the scope is what makes an unreported one speak.
// Three guards are created and two events are expected.
TEST(LiveOwner, ConnectorGuardReportsOnceAndStandsInForASilentEnd) {
  boost::asio::io_context io;
  auto [tx, rx] = unbounded_queue<OwnerEvent>(io.get_executor());
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  const LiveConnectFailure unreachable{"Google could not be reached", false};
  {
    ConnectorGuard reported(tx, 0, unreachable, aborted);
    // The guard's own end adds no second event after this report, as the single entry with this
    // text shows.
    reported.report(std::unexpected(LiveConnectFailure{"Sign in in Settings to use AI", true}));
  }
  { ConnectorGuard silent(tx, 1, unreachable, aborted); }  // ended without a word
  // Set before the third guard ends, which therefore stays silent, in keeping with the rule that
  // aborted connectors send no Connected event.
  aborted->store(true);
  { ConnectorGuard cut(tx, 0, unreachable, aborted); }  // aborted by the owner's stop
  std::vector<std::pair<std::size_t, std::string>> got;
  std::optional<OwnerEvent> event;
  while (rx.try_receive(event) == QueueLook::Item) {
    auto& connected = std::get<OwnerEvent::Connected>(event->message);
    got.emplace_back(connected.leg_index, connected.result.error().text);
    event.reset();
  }
  // The events come in the order the guards ended, and the silent guard's event carries the
  // failure it was built with.
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, std::string>>{{0, "Sign in in Settings to use AI"},
                                                                   {1, "Google could not be reached"}}));
}

}  // namespace
}  // namespace zonte::ai
