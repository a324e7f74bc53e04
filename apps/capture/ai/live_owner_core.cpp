/*
 * Turns the inputs of a live session's owner into effects, with time passed in as `now`. An input
 * updates the record of its side, most often through a policy function that returns a list of
 * actions, and `apply` carries that list out as queued texts, closes, deadlines, events and log
 * lines. The caller runs `turn` around the inputs: it fires due deadlines, pumps queued audio, and
 * ends the owner once a stop was asked and no side holds a session. `legs_` is filled in the
 * constructor and keeps its size, so indexes and references into it stay valid while `apply` and
 * `close_session` call each other.
 */
#include "ai/live_owner_core.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace zonte::ai {

namespace {

// Joins texts and whole numbers into one line.
template <class... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  auto add = [&out](const auto& part) {
    using T = std::decay_t<decltype(part)>;
    // The test also catches bool and double: true would print as "1" and 30000.0 as
    // "30000.000000". That is why the last line passes its values through `flag` and
    // `std::llround`.
    if constexpr (std::is_arithmetic_v<T>) {
      out += std::to_string(part);
    } else {
      out += std::string_view(part);
    }
  };
  (add(parts), ...);
  return out;
}

std::string_view provider_name(LiveProviderKind provider) {
  return provider == LiveProviderKind::Azure ? "Azure" : "Google";
}

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

LivePolicy provider_policy(LiveProviderKind provider) {
  return provider == LiveProviderKind::Azure ? kAzurePolicy : kGooglePolicy;
}

std::string lost_connection_text(LiveProviderKind provider) {
  return join("Lost the connection to ", provider_name(provider), ". Trying again");
}

std::string gave_up_text(LiveProviderKind provider) {
  return join("Could not reconnect to ", provider_name(provider), ". Stop and start the meeting again");
}

// A side's position in `legs` becomes its index in the effects and events, so request order must
// match the order of the first sessions. `effects` is kept by reference and must outlive the core.
LiveOwnerCore::LiveOwnerCore(LiveProviderKind provider, std::span<const LegRequest> legs,
                             std::shared_ptr<LegAudioQueue> you_audio, std::shared_ptr<LegAudioQueue> them_audio,
                             LiveOwnerEffects& effects)
    : provider_(provider), you_audio_(std::move(you_audio)), them_audio_(std::move(them_audio)), effects_(effects) {
  for (const LegRequest& request : legs) {
    OwnerLeg leg;
    leg.state = LegState(provider_policy(provider));
    leg.leg = request.leg;
    leg.lang = request.lang;
    legs_.push_back(std::move(leg));
  }
}

LegAudioQueue& LiveOwnerCore::audio(std::size_t i) const {
  return legs_[i].leg == LiveLeg::You ? *you_audio_ : *them_audio_;
}

void LiveOwnerCore::leg_log(std::size_t i, std::string_view message) {
  effects_.log(join(word(legs_[i].leg), ": ", message));
}

void LiveOwnerCore::emit(std::size_t i, LiveEventKind kind, std::string text) {
  effects_.emit(LiveEvent{legs_[i].leg, kind, std::move(text)});
}

// The shorter of the two lists sets the count; a surplus session is destroyed with the vector.
void LiveOwnerCore::adopt_first_sessions(LiveMs now, std::vector<std::unique_ptr<LiveOpenedSession>> sessions) {
  for (std::size_t i = 0; i < sessions.size() && i < legs_.size(); ++i) {
    auto opened = policy_session_opened(legs_[i].state, now);
    adopt(i, opened.id, std::move(sessions[i]), opened.actions, now);
  }
}

// The I/O is spawned and `leg.session` set before the actions are applied, because
// `send_to_session` refuses an id that is not the side's current one.
void LiveOwnerCore::adopt(std::size_t i, std::uint64_t id, std::unique_ptr<LiveOpenedSession> opened,
                          const OwnerActions& actions, LiveMs now) {
  OwnerLeg& leg = legs_[i];
  // Flushes the previous session left unanswered must not count here, or this session's next close
  // would wait for answers that cannot come.
  leg.pending_flushes = 0;
  effects_.spawn_session_io(i, id, std::move(opened));
  leg.session = id;
  leg_log(i, join("session ", id, " open"));
  apply(i, actions, now);
}

// Deadlines run before the pump so that a session due to close gets no further audio. The end
// check comes last, so a session closed earlier in the same turn already counts as gone. A side
// that is still reconnecting holds no session and does not delay the end.
bool LiveOwnerCore::turn(LiveMs now) {
  if (ended_) return true;
  run_due_deadlines(now);
  for (std::size_t i = 0; i < legs_.size(); ++i) pump(i, now);
  if (stop_requested_ && std::ranges::none_of(legs_, [](const OwnerLeg& l) { return l.session.has_value(); })) {
    finish();
    return true;
  }
  return false;
}

// A reconnect is left out in the cases where `run_due_deadlines` would not act on it. Reported
// while a connector runs, a past deadline would wake the caller again and again. The result may
// already lie in the past.
std::optional<LiveMs> LiveOwnerCore::next_deadline() const {
  std::optional<LiveMs> earliest;
  auto consider = [&](std::optional<LiveMs> at) {
    if (at && (!earliest || *at < *earliest)) earliest = at;
  };
  for (const OwnerLeg& leg : legs_) {
    consider(leg.close_at);
    if (!stop_requested_ && !leg.connector_running) consider(leg.reconnect_at);
  }
  return earliest;
}

void LiveOwnerCore::run_due_deadlines(LiveMs now) {
  for (std::size_t i = 0; i < legs_.size(); ++i) {
    OwnerLeg& leg = legs_[i];
    // Closing comes before the reconnect check because the close can schedule a reconnect with no
    // delay, which the code below then starts in the same pass.
    if (leg.close_at && now >= *leg.close_at) close_session(i, now);
    if (stop_requested_) {
      leg.reconnect_at.reset();
    } else if (leg.reconnect_at && now >= *leg.reconnect_at && !leg.connector_running) {
      // The deadline is used up even when the side already has a session; left set, it would stay
      // due for good.
      leg.reconnect_at.reset();
      if (!leg.session) {
        // Cleared by the Connected event, so a side has at most one connector at a time. After an
        // abort the event does not come and the flag stays set, which no longer matters because a
        // stop rules out reconnects.
        leg.connector_running = true;
        effects_.start_connector(i, leg.lang);
      }
    }
  }
}

// Ends a session from the owner's side and tells the policy at once, as a clean end. A
// SessionEnded or Transcript that still arrives for this id no longer matches `leg.session` and is
// dropped, so the policy hears of the end once.
void LiveOwnerCore::close_session(std::size_t i, LiveMs now) {
  OwnerLeg& leg = legs_[i];
  if (!leg.session) return;
  // The id is taken out before anything else runs, so a nested call through `apply` finds no
  // session and returns.
  const std::uint64_t id = *std::exchange(leg.session, std::nullopt);
  leg.close_at.reset();
  effects_.close_session_io(i, id);
  leg_log(i, join("session ", id, " closed"));
  apply(i, policy_session_ended(leg.state, id, now, SessionEnd::Clean), now);
}

// One free slot is enough here, while audio needs two. False means the text was not queued, so the
// caller must not expect an answer to it.
bool LiveOwnerCore::send_to_session(std::size_t i, std::uint64_t session, std::string text) {
  const OwnerLeg& leg = legs_[i];
  if (leg.session != session) return false;
  auto room = effects_.text_queue_room(i, session);
  if (!room || *room == 0) return false;
  return effects_.queue_text(i, session, std::move(text));
}

// Order within the list matters: a Flush ahead of a Rotate raises `pending_flushes`, and that
// makes the Rotate wait for the answer instead of closing at once. A close inside the loop applies
// its own actions before the remaining ones.
void LiveOwnerCore::apply(std::size_t i, const OwnerActions& actions, LiveMs now) {
  using K = OwnerAction::Kind;
  for (const OwnerAction& action : actions) {
    OwnerLeg& leg = legs_[i];
    switch (action.kind) {
      case K::Flush:
        // Only a flush that was really queued is counted; the log line is written either way.
        if (send_to_session(i, action.session, effects_.flush_message())) leg.pending_flushes += 1;
        leg_log(i, join("flush (", word(action.reason), ")"));
        break;
      case K::Rotate:
      case K::Restart:
        if (action.kind == K::Rotate) {
          leg_log(i, join("rotation (", word(action.cause), ")"));
        } else {
          leg_log(i, join("restart: no message for ", action.silent_ms, " ms, speech ", action.since_speech_ms,
                          " ms ago"));
        }
        // An action for a session that is gone or replaced must not close the current one.
        if (leg.session == action.session) {
          if (leg.pending_flushes == 0) {
            close_session(i, now);
          } else {
            // The close waits for the flush's answer, at most 1000 ms: a rotation at 510000 closes
            // by 511000. With `close_for_stop` false, `pump` keeps new audio in the queue for the
            // next session.
            leg.close_at = now + kRotateCloseDelayMs;
            leg.close_for_stop = false;
          }
        }
        break;
      case K::RestartHeldBack:
        leg_log(i, join("restart held back by the other side's text: no message for ", action.silent_ms,
                        " ms, speech ", action.since_speech_ms, " ms ago"));
        break;
      case K::DropUnwanted:
        break;
      case K::ReconnectIn:
        leg_log(i, join("reconnect in ", action.delay_ms, " ms"));
        leg.reconnect_at = now + action.delay_ms;
        break;
      case K::Degraded:
        leg.notice_shown = true;
        // `last_error` holds a text only after an opening failed for want of a sign-in, and that
        // reason is more useful to the user than the general one.
        emit(i, LiveEventKind::Degraded, leg.last_error ? *leg.last_error : lost_connection_text(provider_));
        break;
      case K::Recovered:
        leg.notice_shown = false;
        emit(i, LiveEventKind::Recovered, "");
        break;
      case K::GaveUp:
        leg_log(i, "gave up reconnecting");
        leg.notice_shown = true;
        emit(i, LiveEventKind::Degraded, gave_up_text(provider_));
        break;
      case K::Discard:
        if (provider_ == LiveProviderKind::Azure) {
          send_to_session(i, action.session, effects_.discard_message());
          leg_log(i, "discard");
        }
        break;
    }
  }
}

// Session and close state are read afresh for each chunk, since applying the policy's actions may
// have closed the session. The policy hears of a chunk only once it is queued, so its audio total
// leaves out what is still waiting.
void LiveOwnerCore::pump(std::size_t i, LiveMs now) {
  for (;;) {
    OwnerLeg& leg = legs_[i];
    if (!leg.session || (leg.close_at && !leg.close_for_stop)) return;
    const std::uint64_t id = *leg.session;
    auto room = effects_.text_queue_room(i, id);
    // Room is checked before the pop because a popped chunk is not put back. Asking for two slots
    // keeps one for a flush or discard: of 8 slots, audio alone fills at most 7.
    if (!room || *room < kAudioRoomSlots) return;
    auto chunk = audio(i).pop();
    if (!chunk) return;
    if (!effects_.queue_text(i, id, effects_.audio_message(*chunk))) return;
    apply(i, policy_audio_chunk(leg.state, id, now, *chunk), now);
  }
}

void LiveOwnerCore::on_control(std::optional<OwnerControl> message, LiveMs now) {
  // An empty optional does not equal SignInBack, so closed channels take the stop branch.
  if (message == OwnerControl::SignInBack) {
    on_sign_in_back(now);
  } else {
    begin_stop(now);
  }
}

void LiveOwnerCore::on_tick(LiveMs now) {
  for (std::size_t i = 0; i < legs_.size(); ++i) {
    // Stays empty when the session has a single side. With two sides, each gets the other's last
    // text time, which lets the policy hold back a restart.
    std::optional<LiveMs> other;
    for (std::size_t j = 0; j < legs_.size(); ++j) {
      if (j != i) {
        other = legs_[j].state.last_text_at;
        break;
      }
    }
    apply(i, policy_tick(legs_[i].state, now, other), now);
    report_dropped_audio(i);
  }
}

// Audio dropped because the side's queue was full is said once per tick, with the running total.
void LiveOwnerCore::report_dropped_audio(std::size_t i) {
  OwnerLeg& leg = legs_[i];
  const std::uint64_t dropped = audio(i).dropped();
  if (dropped <= leg.dropped_reported) return;
  // One chunk counts as 100 ms. If 5 were reported before and the total is now 7, the line says
  // 200 ms, 700 ms in all.
  leg_log(i, join("audio backlog over 10 s: dropped ", (dropped - leg.dropped_reported) * 100, " ms of audio (",
                  dropped * 100, " ms in all)"));
  leg.dropped_reported = dropped;
}

void LiveOwnerCore::on_sign_in_back(LiveMs now) {
  for (std::size_t i = 0; i < legs_.size(); ++i) {
    LegState& state = legs_[i].state;
    // Sides that are open or in ordinary back-off are left alone. The resets below also take a
    // chosen side out of this condition, so a repeated message does not start it twice.
    if (state.stopping || !(state.phase == LegPhase::GaveUp || state.awaiting_sign_in)) continue;
    state.phase = LegPhase::Connecting;
    state.awaiting_sign_in = false;
    state.reconnect_step = 0;
    state.reconnect_attempts = 1;
    state.reconnect_pending = true;
    leg_log(i, "the sign-in is back");
    apply(i, {OwnerAction::reconnect_in(0)}, now);
  }
}

void LiveOwnerCore::begin_stop(LiveMs now) {
  if (std::exchange(stop_requested_, true)) return;
  effects_.abort_connectors();
  for (std::size_t i = 0; i < legs_.size(); ++i) {
    legs_[i].reconnect_at.reset();
    // Waiting audio goes out first, since it may hold speech that the flush below has to cover.
    // The session is looked at afterwards because the pump can close it.
    pump(i, now);
    const bool had_session = legs_[i].session.has_value();
    const bool had_close = legs_[i].close_at.has_value();
    LegState& state = legs_[i].state;
    OwnerActions actions;
    if (!state.stopping) {
      state.stopping = true;
      const bool carrying = state.phase == LegPhase::Open || state.phase == LegPhase::Rotating ||
                            state.phase == LegPhase::Restarting;
      if (carrying && state.speech_pending) {
        // Cleared so that the same speech is not flushed a second time.
        state.clear_speech();
        actions.push(OwnerAction::flush(state.session_id, FlushReason::Stop));
      }
    }
    apply(i, actions, now);
    leg_log(i, "stop");
    OwnerLeg& leg = legs_[i];
    // A side already closing for a rotation keeps its earlier deadline. Otherwise it closes now,
    // or with a flush unanswered after 1500 ms at the latest: a stop at 100 closes by 1600.
    if (had_session && !had_close) {
      if (leg.pending_flushes == 0) {
        close_session(i, now);
      } else {
        leg.close_at = now + kStopCloseDelayMs;
        leg.close_for_stop = true;
      }
    }
  }
}

void LiveOwnerCore::on_event(OwnerEvent event, LiveMs now) {
  if (ended_) return;
  if (auto* connected = std::get_if<OwnerEvent::Connected>(&event.message)) {
    on_connected(*connected, now);
  } else if (auto* transcript = std::get_if<OwnerEvent::Transcript>(&event.message)) {
    on_transcript(*transcript, now);
  } else if (auto* ended = std::get_if<OwnerEvent::SessionEnded>(&event.message)) {
    on_session_ended(*ended, now);
  }
}

void LiveOwnerCore::on_connected(OwnerEvent::Connected& event, LiveMs now) {
  const std::size_t i = event.leg_index;
  if (i >= legs_.size()) return;
  OwnerLeg& leg = legs_[i];
  leg.connector_running = false;
  if (!event.result) {
    const LiveConnectFailure& failure = event.result.error();
    if (stop_requested_) {
      leg_log(i, join("connect ended by the stop: ", failure.text));
      return;
    }
    if (failure.waits_for_sign_in) {
      leg_log(i, join("waiting for the sign-in: ", failure.text));
      // Must be set before `apply`, because a Degraded action emits this text.
      leg.last_error = failure.text;
      OwnerActions actions;
      if (!leg.state.stopping && leg.state.phase == LegPhase::Connecting) {
        leg.state.awaiting_sign_in = true;
        if (!leg.state.degraded_shown) {
          leg.state.degraded_shown = true;
          actions.push(OwnerAction::degraded());
        }
      }
      apply(i, actions, now);
      // A notice already on the page shows the latest reason.
      if (actions.empty() && leg.notice_shown) emit(i, LiveEventKind::Degraded, failure.text);
      return;
    }
    leg_log(i, join("connect failed: ", failure.text));
    apply(i, policy_connect_failed(leg.state), now);
    return;
  }
  auto opened = policy_session_opened(leg.state, now);
  // The whole list is searched before any of it is applied, so a refused session is neither
  // adopted nor given I/O.
  for (const OwnerAction& action : opened.actions) {
    if (action.kind == OwnerAction::Kind::DropUnwanted && action.session == opened.id) {
      leg_log(i, join("session ", opened.id, " opened when it must not: closed"));
      event.result->reset();  // closes the connection
      return;
    }
  }
  leg.last_error.reset();
  adopt(i, opened.id, std::move(*event.result), opened.actions, now);
}

void LiveOwnerCore::on_transcript(const OwnerEvent::Transcript& event, LiveMs now) {
  const std::size_t i = event.leg_index;
  if (i >= legs_.size()) return;
  OwnerLeg& leg = legs_[i];
  if (leg.session != event.session) return;
  using K = TranscriptKind::Kind;
  bool close_now = false;
  if (event.kind.kind == K::Interim && !event.kind.text.empty()) emit(i, LiveEventKind::Interim, event.kind.text);
  if (event.kind.kind == K::Final && !event.kind.text.empty()) {
    emit(i, LiveEventKind::Final, event.kind.text);
    // Worked out before the count drops: with one flush pending this final is the last answer,
    // with two the session stays open for another. The close itself waits until the policy has
    // counted the transcript.
    close_now = leg.close_at.has_value() && leg.pending_flushes <= 1;
    if (leg.pending_flushes > 0) leg.pending_flushes -= 1;
  }
  apply(i, policy_transcript(leg.state, event.session, now, event.kind), now);
  if (close_now) close_session(i, now);
}

void LiveOwnerCore::on_session_ended(const OwnerEvent::SessionEnded& event, LiveMs now) {
  const std::size_t i = event.leg_index;
  if (i >= legs_.size()) return;
  OwnerLeg& leg = legs_[i];
  if (leg.session != event.session) return;
  leg.session.reset();
  effects_.close_session_io(i, event.session);
  // A deadline left behind would close the side's next session.
  leg.close_at.reset();
  auto actions = policy_session_ended(leg.state, event.session, now, event.end);
  leg_log(i, join("session ", event.session, " ended (", word(event.end), ")"));
  apply(i, actions, now);
}

void LiveOwnerCore::finish() {
  if (std::exchange(ended_, true)) return;
  for (std::size_t i = 0; i < legs_.size(); ++i) {
    report_dropped_audio(i);
    const LegState& state = legs_[i].state;
    // From 30000 ms of audio without one transcript the side counts as starved; 29900 ms does not.
    const bool starved = state.audio_ms >= kStarvedAudioMs && state.transcripts == 0;
    std::string line = join("closed: audio ", std::llround(state.audio_ms), " ms, ", state.transcripts,
                            " transcripts, starved ", flag(starved), ", clean ", flag(!state.degraded_shown));
    if (const std::uint64_t dropped = audio(i).dropped(); dropped > 0) {
      line += join(", dropped ", dropped * 100, " ms");
    }
    leg_log(i, line);
    emit(i, LiveEventKind::Closed, "");
  }
}

}  // namespace zonte::ai
