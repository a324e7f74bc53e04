/*
 * Drives the leg policy with synthetic 100 ms chunks and hand-picked times, so no test sleeps or
 * reads a clock. A test usually opens a leg through `open_leg`, which makes session 1 current,
 * feeds it audio, messages, ticks or session ends, and compares the returned actions in exact
 * order along with the state left in `LegState`. Where a situation would take a long run-up, the
 * test writes the leg's fields directly before the call under test. Limits are checked on both
 * sides, since being off by one millisecond or one chunk changes what the owner does.
 */
#include "ai/live_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zonte::ai {
namespace {

using A = OwnerAction;

// A 1,600-sample chunk whose RMS is exactly `rms` (alternating +v/-v, then a tweak for fractions).
std::vector<std::int16_t> chunk_with_rms(double rms) {
  // Mix two levels a and a+1 so that the mean square hits rms^2 as closely as integers allow.
  const double target = rms * rms * 1600.0;
  // For 300.9, a is 300 and the target sum is 144,865,296. All samples at 300 give 144,000,000,
  // and raising one to 301 adds 601, so 865,296 / 601 rounds to 1,440 raised samples and an RMS
  // just above 300.9. A whole rms needs no raised samples and comes out exact.
  const auto a = static_cast<std::int64_t>(std::floor(rms));
  const double low = static_cast<double>(a * a), high = static_cast<double>((a + 1) * (a + 1));
  const auto n_high = static_cast<std::int64_t>(std::llround((target - low * 1600.0) / (high - low)));
  std::vector<std::int16_t> out(1600);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto v = static_cast<std::int16_t>(static_cast<std::int64_t>(i) < n_high ? a + 1 : a);
    // The sign alternates to make a waveform around zero; squaring removes it, so the RMS stays as
    // computed.
    out[i] = (i % 2 == 0) ? v : static_cast<std::int16_t>(-v);
  }
  return out;
}

// Level 2000 is far above `kSpeechLevel`, and 1,600 samples at 0.0625 ms each make a chunk count
// as exactly 100 ms. The tests' chunk arithmetic depends on that length.
const std::vector<std::int16_t> kSpeech = chunk_with_rms(2000);
const std::vector<std::int16_t> kQuiet(1600, 0);

// A new leg starts in Connecting, so the opening is accepted and takes id 1, the session number
// the tests pass from then on. The actions of the opening are thrown away here.
LegState open_leg(LivePolicy policy, LiveMs now = 0) {
  LegState leg(policy);
  policy_session_opened(leg, now);
  return leg;
}

// The level is truncated before it is compared, and speech needs a level above 300. An RMS of
// 300.9 therefore becomes 300 and counts as quiet, while 301.0 is speech.
TEST(LivePolicy, LevelThresholdSitsBetween300_9And301) {
  const auto just_below = chunk_with_rms(300.9);
  const auto exactly = chunk_with_rms(301.0);
  EXPECT_EQ(chunk_level(just_below), 300u);
  EXPECT_EQ(chunk_level(exactly), 301u);
  // The magnitude of -32768 does not fit a signed 16-bit value, and 1,600 such squares sum to
  // about 1.7 million million, beyond 32 bits. The level must survive both.
  EXPECT_EQ(chunk_level(std::vector<std::int16_t>(1600, -32768)), 32768u);
  EXPECT_EQ(chunk_level({}), 0u);

  LegState quiet = open_leg(kGooglePolicy);
  policy_audio_chunk(quiet, 1, 100, just_below);
  EXPECT_FALSE(quiet.speech_pending);
  EXPECT_FALSE(quiet.last_speech_at);
  LegState speech = open_leg(kGooglePolicy);
  policy_audio_chunk(speech, 1, 100, exactly);
  EXPECT_TRUE(speech.speech_pending);
  EXPECT_EQ(speech.last_speech_at, 100u);
}

// Three quiet chunks make 300 ms, still below the 350 ms of `kQuietFlushMs`; the fourth makes 400
// ms and flushes. The flush clears the quiet and pending counts but not `audio_ms`, which has
// counted all five chunks.
TEST(LivePolicy, QuietFlushOnFourthQuietChunkAfterSpeech) {
  LegState leg = open_leg(kAzurePolicy);
  EXPECT_TRUE(policy_audio_chunk(leg, 1, 100, kSpeech).empty());
  EXPECT_EQ(leg.speech_started_at, 100u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(policy_audio_chunk(leg, 1, 200 + i * 100, kQuiet).empty()) << i;
  EXPECT_DOUBLE_EQ(leg.quiet_ms, 300.0);
  EXPECT_EQ(policy_audio_chunk(leg, 1, 500, kQuiet), (OwnerActions{A::flush(1, FlushReason::Silence)}));
  EXPECT_FALSE(leg.speech_pending);
  EXPECT_EQ(leg.quiet_ms, 0);
  EXPECT_EQ(leg.pending_ms, 0);
  EXPECT_DOUBLE_EQ(leg.audio_ms, 500.0);
}

// Speech without a pause never builds up quiet time, so only the backstop can flush it. 100 chunks
// reach 10,000 ms exactly, which is enough, and the count then starts from zero, putting the
// second flush at chunk 200.
TEST(LivePolicy, BackstopAfterTenSecondsOfSpeechAndAgainAfterTenMore) {
  LegState leg = open_leg(kGooglePolicy);
  int flushes_at[2] = {0, 0};
  int n = 0;
  for (int i = 1; i <= 200; ++i) {
    auto out = policy_audio_chunk(leg, 1, static_cast<LiveMs>(i) * 100, kSpeech);
    if (!out.empty()) {
      ASSERT_EQ(out, (OwnerActions{A::flush(1, FlushReason::Backstop)}));
      // A third flush must end the test here, before it is written past the two slots of
      // `flushes_at`.
      ASSERT_LT(n, 2);
      flushes_at[n++] = i;
    }
  }
  EXPECT_EQ(n, 2);
  EXPECT_EQ(flushes_at[0], 100);
  EXPECT_EQ(flushes_at[1], 200);
}

// No speech is pending, so quiet chunks only add to the held silence. It reaches Azure's 10,000 ms
// at chunk 100, is dropped and counted anew, and the last 50 chunks are too few for a third
// discard. Google's policy has no discard time, and its silence count does not even move.
TEST(LivePolicy, DiscardEveryHundredQuietChunksOnAzureOnly) {
  LegState azure = open_leg(kAzurePolicy);
  LegState google = open_leg(kGooglePolicy);
  std::vector<int> discards;
  for (int i = 1; i <= 250; ++i) {
    auto out = policy_audio_chunk(azure, 1, static_cast<LiveMs>(i) * 100, kQuiet);
    if (!out.empty()) {
      EXPECT_EQ(out, (OwnerActions{A::discard(1)}));
      discards.push_back(i);
    }
    EXPECT_TRUE(policy_audio_chunk(google, 1, static_cast<LiveMs>(i) * 100, kQuiet).empty());
  }
  EXPECT_EQ(discards, (std::vector<int>{100, 200}));
  EXPECT_EQ(google.silence_ms, 0);
}

// Only session 1 is current, so a chunk labelled 2 must leave no trace, and an empty chunk must
// not count as audio either.
TEST(LivePolicy, AudioForAnotherSessionOrEmptyChangesNothing) {
  LegState leg = open_leg(kAzurePolicy);
  EXPECT_TRUE(policy_audio_chunk(leg, 2, 100, kSpeech).empty());
  EXPECT_TRUE(policy_audio_chunk(leg, 1, 100, {}).empty());
  EXPECT_EQ(leg.audio_ms, 0);
  EXPECT_FALSE(leg.speech_pending);
}

TEST(LivePolicy, RotationExactlyAtAgeWithFlushFirstWhenSpeechPending) {
  struct Case {
    LivePolicy policy;
    LiveMs age;
    bool speech;
    OwnerActions expected;
  };
  // The legs open at 1,000 rather than 0, so a policy that compared the bare time instead of the
  // session's age would rotate too early and fail the first row. In the last row the speech is 1
  // ms old at the tick and must be flushed before the rotation.
  const Case cases[] = {
      {kAzurePolicy, 3'300'000 - 1, false, {}},
      {kAzurePolicy, 3'300'000, false, {A::rotate(1, RotateCause::Timer)}},
      {kGooglePolicy, 510'000, true, {A::flush(1, FlushReason::Rotation), A::rotate(1, RotateCause::Timer)}},
  };
  for (const auto& c : cases) {
    LegState leg = open_leg(c.policy, 1000);
    if (c.speech) policy_audio_chunk(leg, 1, 1000 + c.age - 1, kSpeech);
    // The watchdog would fire too (no message since opening); rotation is checked first.
    EXPECT_EQ(policy_tick(leg, 1000 + c.age, std::nullopt), c.expected) << c.age;
    EXPECT_EQ(leg.phase, c.expected.empty() ? LegPhase::Open : LegPhase::Rotating);
  }
}

// The rows pin three limits: the provider must be silent for at least 30,001 ms, the last speech
// may be at most 30,000 ms old, and text on the other side within 90,000 ms holds the restart
// back. That hold ends once this side's own silence passes 90,000 ms, however recent the other
// text is.
TEST(LivePolicy, WatchdogAndHoldBackTable) {
  struct Case {
    const char* name;
    LiveMs no_message_ms;       // provider silence at the tick
    LiveMs since_speech_ms;     // last speech before the tick
    std::optional<LiveMs> other_text_ago;
    A::Kind expected;           // Degraded stands for "nothing"
  };
  constexpr auto none = A::Kind::Degraded;
  const Case cases[] = {
      {"silence 30000", 30'000, 1'000, std::nullopt, none},
      {"silence 30001", 30'001, 1'000, std::nullopt, A::Kind::Restart},
      {"speech 30000 ago", 30'001, 30'000, std::nullopt, A::Kind::Restart},
      {"speech 30001 ago", 30'001, 30'001, std::nullopt, none},
      {"other text 90000 ago", 40'000, 1'000, 90'000, A::Kind::RestartHeldBack},
      {"other text 90001 ago", 40'000, 1'000, 90'001, A::Kind::Restart},
      {"silence 90001 beats other text", 90'001, 1'000, 0, A::Kind::Restart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegState leg = open_leg(kGooglePolicy, 0);
    const LiveMs now = 200'000;
    leg.opened_at = 100'000;  // young enough not to rotate
    // Setting the times by hand leaves `speech_pending` false, so a restart comes alone, without
    // the watchdog flush that would otherwise precede it.
    leg.last_message_at = now - c.no_message_ms;
    leg.last_speech_at = now - c.since_speech_ms;
    std::optional<LiveMs> other;
    if (c.other_text_ago) other = now - *c.other_text_ago;
    auto out = policy_tick(leg, now, other);
    if (c.expected == none) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, c.expected);
    EXPECT_EQ(out[0].silent_ms, c.no_message_ms);
    EXPECT_EQ(out[0].since_speech_ms, c.since_speech_ms);
    // Holding back changes no phase: the leg stays Open, which lets the next tick judge it again.
    EXPECT_EQ(leg.phase, c.expected == A::Kind::Restart ? LegPhase::Restarting : LegPhase::Open);
    // A held-back restart comes again at the next tick.
    if (c.expected == A::Kind::RestartHeldBack) EXPECT_EQ(policy_tick(leg, now, other)[0].kind, c.expected);
  }
}

TEST(LivePolicy, WatchdogCountsFromFirstUnansweredSpeechWhenTracked) {
  // Azure: the provider answered at 10 s, speech started at 50 s: silence counts from 50 s.
  LegState azure = open_leg(kAzurePolicy, 0);
  policy_transcript(azure, 1, 10'000, TranscriptKind::final_text("hi"));
  policy_audio_chunk(azure, 1, 50'000, kSpeech);
  // This second chunk keeps the last speech inside the 30,000 ms window: at 80,001 the chunk from
  // 50,000 alone would be 30,001 ms old and the watchdog would stay quiet. It must not move the
  // start of the unanswered speech, which stays at 50,000.
  policy_audio_chunk(azure, 1, 79'000, kSpeech);
  EXPECT_TRUE(policy_tick(azure, 80'000, std::nullopt).empty());
  EXPECT_EQ(policy_tick(azure, 80'001, std::nullopt),
            (OwnerActions{A::flush(1, FlushReason::Watchdog), A::restart(1, 30'001, 1'001)}));
  // Google: from the last message alone.
  LegState google = open_leg(kGooglePolicy, 0);
  policy_transcript(google, 1, 10'000, TranscriptKind::final_text("hi"));
  policy_audio_chunk(google, 1, 50'000, kSpeech);
  // Only 100 ms after the speech the silence already measures 50,100 - 10,000 = 40,100 ms, because
  // this policy does not track when speech started.
  auto out = policy_tick(google, 50'100, std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], A::restart(1, 40'100, 100));
}

TEST(LivePolicy, TranscriptCountsTextAndGoAwayRotatesOnlyWhenOpen) {
  LegState leg = open_leg(kGooglePolicy);
  policy_audio_chunk(leg, 1, 100, kSpeech);
  // An empty text still proves the provider is alive, so it moves `last_message_at`, but it is not
  // counted as a transcript.
  EXPECT_TRUE(policy_transcript(leg, 1, 200, TranscriptKind::interim("")).empty());
  EXPECT_EQ(leg.transcripts, 0u);
  EXPECT_EQ(leg.last_message_at, 200u);
  policy_transcript(leg, 1, 300, TranscriptKind::interim("a"));
  policy_transcript(leg, 2, 400, TranscriptKind::final_text("late"));  // another session
  EXPECT_EQ(leg.transcripts, 1u);
  EXPECT_EQ(leg.last_text_at, 300u);
  EXPECT_EQ(policy_transcript(leg, 1, 500, TranscriptKind::go_away()),
            (OwnerActions{A::flush(1, FlushReason::GoAway), A::rotate(1, RotateCause::GoAway)}));
  EXPECT_EQ(leg.phase, LegPhase::Rotating);
  EXPECT_TRUE(policy_transcript(leg, 1, 600, TranscriptKind::go_away()).empty());
  // A leg already on its way to a new session, whether rotating or restarting, must not be told to
  // rotate once more.
  leg.phase = LegPhase::Restarting;
  EXPECT_TRUE(policy_transcript(leg, 1, 600, TranscriptKind::go_away()).empty());
}

TEST(LivePolicy, SessionEndImmediateReconnectVersusBackoff) {
  struct Case {
    const char* name;
    LiveMs age;
    SessionEnd end;
    LegPhase phase;
    std::uint64_t step_before;
    OwnerActions expected;
    std::uint64_t step_after;
  };
  // A step picks its delay from `kBackoffMs`, so step 3 waits 4,000 ms. A clean end from 5,000 ms
  // of age, or of a rotating session at any age, reconnects at once and resets the step; a failed
  // end resets it only from 60,000 ms. Rows that keep their step also show that an end by itself
  // does not advance it.
  const Case cases[] = {
      {"clean 4999", 4'999, SessionEnd::Clean, LegPhase::Open, 0, {A::degraded(), A::reconnect_in(0)}, 0},
      {"clean 4999 later step", 4'999, SessionEnd::Clean, LegPhase::Open, 3, {A::degraded(), A::reconnect_in(4'000)}, 3},
      {"clean 5000", 5'000, SessionEnd::Clean, LegPhase::Open, 3, {A::reconnect_in(0)}, 0},
      {"clean young rotation", 10, SessionEnd::Clean, LegPhase::Rotating, 3, {A::reconnect_in(0)}, 0},
      {"clean restart", 50'000, SessionEnd::Clean, LegPhase::Restarting, 3, {A::degraded(), A::reconnect_in(0)}, 0},
      {"failed 59999", 59'999, SessionEnd::Failed, LegPhase::Open, 3, {A::degraded(), A::reconnect_in(4'000)}, 3},
      {"failed 60000", 60'000, SessionEnd::Failed, LegPhase::Open, 3, {A::degraded(), A::reconnect_in(0)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegState leg = open_leg(kAzurePolicy, 1'000);
    leg.reconnect_step = c.step_before;
    leg.phase = c.phase;
    EXPECT_EQ(policy_session_ended(leg, 1, 1'000 + c.age, c.end), c.expected);
    EXPECT_EQ(leg.phase, LegPhase::Connecting);
    EXPECT_EQ(leg.reconnect_step, c.step_after);
  }
  // A young failed session keeps its step; a late end of another session does nothing.
  LegState leg = open_leg(kAzurePolicy, 0);
  leg.reconnect_step = 2;
  EXPECT_TRUE(policy_session_ended(leg, 7, 100, SessionEnd::Failed).empty());
  EXPECT_EQ(policy_session_ended(leg, 1, 100, SessionEnd::Failed),
            (OwnerActions{A::degraded(), A::reconnect_in(2'000)}));
  EXPECT_TRUE(policy_session_ended(leg, 1, 200, SessionEnd::Failed).empty());  // already Connecting
}

TEST(LivePolicy, BackoffLadderOfTheWorkedExample) {
  LegState leg = open_leg(kAzurePolicy, 0);
  EXPECT_EQ(policy_session_ended(leg, 1, 100, SessionEnd::Failed),
            (OwnerActions{A::degraded(), A::reconnect_in(0)}));
  // Each failed connect moves one step up the table. After the 16,000 ms wait no entry is left, so
  // the next failure gives up, and a leg that gave up answers further failures with nothing.
  for (LiveMs delay : {1'000, 2'000, 4'000, 8'000, 16'000}) {
    EXPECT_EQ(policy_connect_failed(leg), (OwnerActions{A::reconnect_in(delay)})) << delay;
  }
  EXPECT_EQ(policy_connect_failed(leg), (OwnerActions{A::gave_up()}));
  EXPECT_EQ(leg.phase, LegPhase::GaveUp);
  EXPECT_TRUE(policy_connect_failed(leg).empty());

  // Six reconnects in a row, each opening a short-lived session: the sixth failure gives up.
  LegState chain = open_leg(kAzurePolicy, 0);
  LiveMs now = 0;
  std::uint64_t id = 1;
  std::vector<OwnerActions> ends;
  // Each session lives 1,000 ms, too short to reset the step, and each reopening uses up one step.
  // End number i therefore waits `kBackoffMs[i]`, and the seventh end, i = 6, is past the table.
  for (int i = 0; i < 7; ++i) {
    now += 1'000;
    ends.push_back(policy_session_ended(chain, id, now, SessionEnd::Failed));
    if (chain.phase == LegPhase::GaveUp) break;
    auto opened = policy_session_opened(chain, now);
    id = opened.id;
  }
  ASSERT_EQ(ends.size(), 7u);
  EXPECT_EQ(ends[0], (OwnerActions{A::degraded(), A::reconnect_in(0)}));
  EXPECT_EQ(ends[1], (OwnerActions{A::degraded(), A::reconnect_in(1'000)}));  // Recovered came between
  EXPECT_EQ(ends[5], (OwnerActions{A::degraded(), A::reconnect_in(16'000)}));
  EXPECT_EQ(ends[6], (OwnerActions{A::degraded(), A::gave_up()}));
}

TEST(LivePolicy, OpenedSessionsRecoverOrAreDropped) {
  LegState leg(kAzurePolicy);
  leg.degraded_shown = true;
  leg.reconnect_pending = true;
  auto first = policy_session_opened(leg, 10);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.actions, (OwnerActions{A::recovered()}));
  EXPECT_FALSE(leg.degraded_shown);
  EXPECT_EQ(leg.reconnect_step, 1u);
  // Every opening takes a new id, even an unwanted one, so that the owner can tell which session
  // to drop. The current session stays 1, and the next unwanted opening is 3.
  auto unwanted = policy_session_opened(leg, 20);  // already Open
  EXPECT_EQ(unwanted.id, 2u);
  EXPECT_EQ(unwanted.actions, (OwnerActions{A::drop_unwanted(2)}));
  EXPECT_EQ(leg.session_id, 1u);
  leg.phase = LegPhase::Connecting;
  // Stopping outweighs the phase: a leg in Connecting would otherwise accept the session.
  leg.stopping = true;
  EXPECT_EQ(policy_session_opened(leg, 30).actions, (OwnerActions{A::drop_unwanted(3)}));
}

// At 600,000 ms the Google session is well past its rotation age, yet the tick stays silent. A
// session end still moves the leg to Connecting; only the reconnect and the notice to the user are
// left out.
TEST(LivePolicy, StoppingSilencesTickGoAwayAndFailures) {
  LegState leg = open_leg(kGooglePolicy, 0);
  leg.stopping = true;
  EXPECT_TRUE(policy_tick(leg, 600'000, std::nullopt).empty());
  EXPECT_TRUE(policy_transcript(leg, 1, 10, TranscriptKind::go_away()).empty());
  EXPECT_TRUE(policy_session_ended(leg, 1, 10, SessionEnd::Failed).empty());
  EXPECT_EQ(leg.phase, LegPhase::Connecting);
  EXPECT_TRUE(policy_connect_failed(leg).empty());
}

}  // namespace
}  // namespace zonte::ai
