/*
 * Decides what one leg's transcription session should do next. Each policy function updates the
 * LegState it is given and returns actions for the owner to carry out; times are passed in, so no
 * clock is read here. A leg goes from Connecting to Open, then through Rotating or Restarting back
 * to Connecting when its session ends, and to GaveUp once the backoff delays run out. Audio,
 * messages and ends that carry another session's id are ignored, so late calls from a replaced
 * session cannot disturb the current one.
 */
#include "ai/live_policy.h"

#include <cmath>
#include <limits>

namespace zonte::ai {

std::string_view word(FlushReason reason) {
  switch (reason) {
    case FlushReason::Silence: return "Silence";
    case FlushReason::Backstop: return "Backstop";
    case FlushReason::Rotation: return "Rotation";
    case FlushReason::GoAway: return "GoAway";
    case FlushReason::Watchdog: return "Watchdog";
    case FlushReason::Stop: return "Stop";
  }
  return "Stop";
}

std::string_view word(RotateCause cause) { return cause == RotateCause::Timer ? "Timer" : "GoAway"; }

std::string_view word(SessionEnd end) { return end == SessionEnd::Clean ? "Clean" : "Failed"; }

// Root mean square of the chunk, cut down to a whole number. Samples 3 and 4 give a sum of 25, a
// mean of 12.5 and a root of about 3.54, so the level is 3.
std::uint32_t chunk_level(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0;
  // Squares summed as integers: exact (and so equal to the double sum, which stays below 2^53
  // for any chunk we see) and several times faster than a chain of double additions.
  std::uint64_t sum = 0;
  for (std::int16_t s : samples) sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(s) * s);
  const double rms = std::sqrt(static_cast<double>(sum) / static_cast<double>(samples.size()));
  if (!(rms > 0)) return 0;
  // Converting a double that does not fit the target integer is undefined, so the value is capped
  // first.
  if (rms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rms);
}

SessionOpened policy_session_opened(LegState& leg, LiveMs now) {
  // Counted before the check, so a refused session also uses up an id and the drop action can name
  // it.
  const std::uint64_t id = ++leg.session_counter;
  if (leg.stopping || leg.phase != LegPhase::Connecting) return {id, {OwnerAction::drop_unwanted(id)}};
  leg.session_id = id;
  leg.awaiting_sign_in = false;
  leg.phase = LegPhase::Open;
  leg.opened_at = now;
  leg.last_message_at = now;
  leg.speech_started_at.reset();
  leg.clear_speech();
  // Opening moves on to the next delay instead of resetting it. A session that opens and soon
  // fails therefore waits by the following step; the reset is left to policy_session_ended, which
  // knows how long it lasted.
  if (leg.reconnect_pending) {
    leg.reconnect_pending = false;
    leg.reconnect_step += 1;
  }
  SessionOpened out{id, {}};
  if (leg.degraded_shown) {
    leg.degraded_shown = false;
    out.actions.push(OwnerAction::recovered());
  }
  return out;
}

OwnerActions policy_audio_chunk(LegState& leg, std::uint64_t session, LiveMs now,
                                std::span<const std::int16_t> samples) {
  if (samples.empty() || session != leg.session_id) return {};
  const double chunk = static_cast<double>(samples.size()) * kMsPerSample;
  leg.audio_ms += chunk;
  bool quiet_flush_due = false;
  // A level equal to the threshold still counts as quiet.
  if (chunk_level(samples) > kSpeechLevel) {
    leg.last_speech_at = now;
    if (leg.policy.track_speech_start && !leg.speech_started_at) leg.speech_started_at = now;
    leg.speech_pending = true;
    leg.quiet_ms = 0;
    leg.silence_ms = 0;
  } else if (!leg.speech_pending) {
    // With no speech pending, quiet audio only adds up towards a discard, and only while the
    // session is open.
    if (leg.policy.discard_after_ms && leg.phase == LegPhase::Open) {
      leg.silence_ms += chunk;
      if (leg.silence_ms >= static_cast<double>(*leg.policy.discard_after_ms)) {
        leg.silence_ms = 0;
        return {OwnerAction::discard(session)};
      }
    }
    return {};
  } else {
    // Quiet after speech counts towards the flush. Louder audio sets it back to 0, so short pauses
    // do not add up.
    leg.quiet_ms += chunk;
    quiet_flush_due = leg.quiet_ms >= kQuietFlushMs;
  }
  leg.pending_ms += chunk;
  if (leg.phase == LegPhase::Connecting || leg.phase == LegPhase::GaveUp) return {};
  FlushReason reason;
  // Silence is tested first, so it is the reason given when both limits are reached by the same
  // chunk.
  if (quiet_flush_due) {
    reason = FlushReason::Silence;
  } else if (leg.pending_ms >= kBackstopMs) {
    reason = FlushReason::Backstop;
  } else {
    return {};
  }
  leg.clear_speech();
  return {OwnerAction::flush(session, reason)};
}

OwnerActions policy_transcript(LegState& leg, std::uint64_t session, LiveMs now, const TranscriptKind& message) {
  if (session != leg.session_id) return {};
  using K = TranscriptKind::Kind;
  if (message.kind == K::Interim || message.kind == K::Final) {
    leg.last_message_at = now;
    leg.speech_started_at.reset();
    // An empty message still proves that the session answers, so the times above move, but it does
    // not count as a transcript.
    if (!message.text.empty()) {
      leg.transcripts += 1;
      leg.last_text_at = now;
    }
    return {};
  }
  // Once the phase is Rotating, a repeated GoAway falls through and asks for nothing.
  if (message.kind == K::GoAway && leg.phase == LegPhase::Open && !leg.stopping) {
    OwnerActions out;
    if (leg.speech_pending) {
      leg.clear_speech();
      out.push(OwnerAction::flush(session, FlushReason::GoAway));
    }
    out.push(OwnerAction::rotate(session, RotateCause::GoAway));
    leg.phase = LegPhase::Rotating;
    return out;
  }
  return {};
}

OwnerActions policy_tick(LegState& leg, LiveMs now, std::optional<LiveMs> other_last_text_at) {
  if (leg.stopping || leg.phase != LegPhase::Open) return {};
  // Rotation is checked before the watchdog, so a session that is due for both is rotated.
  if (ms_since(now, leg.opened_at) >= leg.policy.rotate_after_ms) {
    OwnerActions out;
    if (leg.speech_pending) {
      leg.clear_speech();
      out.push(OwnerAction::flush(leg.session_id, FlushReason::Rotation));
    }
    out.push(OwnerAction::rotate(leg.session_id, RotateCause::Timer));
    leg.phase = LegPhase::Rotating;
    return out;
  }
  if (!leg.last_speech_at) return {};
  LiveMs reference = leg.last_message_at;
  // Silence is measured from the later of the two times. With the last message at 1000 and speech
  // starting at 50000, the wait counts from 50000, so the quiet stretch before it is not held
  // against the session.
  if (leg.speech_started_at) reference = std::max(*leg.speech_started_at, leg.last_message_at);
  const LiveMs silent = ms_since(now, reference);
  const LiveMs since_speech = ms_since(now, *leg.last_speech_at);
  // A restart needs both recent speech and a long enough wait for a message; without recent
  // speech, a silent session is normal.
  if (since_speech > kWatchdogSpeechWindowMs || silent < kWatchdogSilenceMs) return {};
  // Recent text on the other leg delays the restart. The phase stays Open, so later ticks judge
  // again, and the delay ends once the silence exceeds the window.
  if (silent <= kHoldBackWindowMs && other_last_text_at && ms_since(now, *other_last_text_at) <= kHoldBackWindowMs) {
    return {OwnerAction::restart_held_back(silent, since_speech)};
  }
  return policy_restart(leg, silent, since_speech);
}

OwnerActions policy_restart(LegState& leg, LiveMs silent, LiveMs since_speech) {
  OwnerActions out;
  if (leg.speech_pending) {
    leg.clear_speech();
    out.push(OwnerAction::flush(leg.session_id, FlushReason::Watchdog));
  }
  out.push(OwnerAction::restart(leg.session_id, silent, since_speech));
  leg.phase = LegPhase::Restarting;
  return out;
}

OwnerActions policy_session_ended(LegState& leg, std::uint64_t session, LiveMs now, SessionEnd end) {
  // The first end moves the leg to Connecting, so a second report for the same session stops here.
  if (session != leg.session_id || leg.phase == LegPhase::Connecting || leg.phase == LegPhase::GaveUp) return {};
  const bool was_restarting = leg.phase == LegPhase::Restarting;
  const bool was_rotating = leg.phase == LegPhase::Rotating;
  leg.phase = LegPhase::Connecting;
  if (leg.stopping) return {};
  const LiveMs age = ms_since(now, leg.opened_at);
  // A clean end after a rotation, or at a sufficient age, reconnects at once and shows no degraded
  // notice.
  if (end == SessionEnd::Clean && !was_restarting && (was_rotating || age >= kImmediateReconnectAgeMs)) {
    leg.reconnect_step = 0;
    return {OwnerAction::reconnect_in(0)};
  }
  // Has to come before scheduling, which picks the delay from reconnect_step.
  if (was_restarting || age >= kBackoffResetAgeMs) leg.reconnect_step = 0;
  OwnerActions out;
  policy_schedule_reconnect(leg, out);
  return out;
}

void policy_schedule_reconnect(LegState& leg, OwnerActions& list) {
  if (!leg.degraded_shown) {
    leg.degraded_shown = true;
    list.push(OwnerAction::degraded());
  }
  leg.reconnect_pending = true;
  leg.reconnect_attempts = 0;
  if (leg.reconnect_step < kBackoffMs.size()) {
    list.push(OwnerAction::reconnect_in(kBackoffMs[leg.reconnect_step]));
    leg.reconnect_attempts = 1;
  } else {
    leg.phase = LegPhase::GaveUp;
    list.push(OwnerAction::gave_up());
  }
}

OwnerActions policy_connect_failed(LegState& leg) {
  if (leg.stopping || leg.phase == LegPhase::GaveUp) return {};
  leg.phase = LegPhase::Connecting;
  if (leg.reconnect_pending) {
    // The step is where this round began and the attempts are the delays already used. From step 1
    // the schedule uses delay 1 and sets attempts to 1, so the first failure here takes index 2.
    const std::uint64_t index = leg.reconnect_step + leg.reconnect_attempts;
    if (index >= kBackoffMs.size()) {
      leg.phase = LegPhase::GaveUp;
      return {OwnerAction::gave_up()};
    }
    leg.reconnect_attempts += 1;
    return {OwnerAction::reconnect_in(kBackoffMs[index])};
  }
  // No round is running yet, as when an immediate reconnect fails, so this starts one.
  OwnerActions out;
  policy_schedule_reconnect(leg, out);
  return out;
}

}  // namespace zonte::ai
