#pragma once
// The leg policy: what one side of a live session does next, as pure functions of its state, the
// time and one input. No I/O, no clock, no allocation: the owner calls these for every 100 ms
// chunk of every side and carries the returned actions out in order.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zonte::ai {

// Milliseconds on the owner's monotonic clock (since the owner started).
using LiveMs = std::uint64_t;

// The later time minus the earlier; 0 when the later one is not after it.
constexpr LiveMs ms_since(LiveMs later, LiveMs earlier) { return later > earlier ? later - earlier : 0; }

struct LivePolicy {
  std::optional<LiveMs> discard_after_ms;  // held silence is dropped after this much; none: never
  LiveMs rotate_after_ms = 0;              // session age at which the tick rotates it
  bool track_speech_start = false;         // the watchdog counts from the first unanswered speech
  bool operator==(const LivePolicy&) const = default;
};

inline constexpr LivePolicy kAzurePolicy{10'000, 3'300'000, true};
inline constexpr LivePolicy kGooglePolicy{std::nullopt, 510'000, false};

enum class LegPhase : std::uint8_t { Connecting, Open, Rotating, Restarting, GaveUp };
enum class FlushReason : std::uint8_t { Silence, Backstop, Rotation, GoAway, Watchdog, Stop };
enum class RotateCause : std::uint8_t { Timer, GoAway };
enum class SessionEnd : std::uint8_t { Clean, Failed };

std::string_view word(FlushReason reason);
std::string_view word(RotateCause cause);
std::string_view word(SessionEnd end);

// One decoded provider message.
struct TranscriptKind {
  enum class Kind : std::uint8_t { Ready, Interim, Final, GoAway, Ignore };
  Kind kind = Kind::Ignore;
  std::string text;  // Interim and Final only; may be empty

  static TranscriptKind ready() { return {Kind::Ready, {}}; }
  static TranscriptKind interim(std::string text) { return {Kind::Interim, std::move(text)}; }
  static TranscriptKind final_text(std::string text) { return {Kind::Final, std::move(text)}; }
  static TranscriptKind go_away() { return {Kind::GoAway, {}}; }
  static TranscriptKind ignore() { return {Kind::Ignore, {}}; }
  bool operator==(const TranscriptKind&) const = default;
};

struct OwnerAction {
  enum class Kind : std::uint8_t { Flush, Rotate, Restart, RestartHeldBack, DropUnwanted, ReconnectIn, Degraded,
                                   Recovered, GaveUp, Discard };
  Kind kind = Kind::Degraded;
  std::uint64_t session = 0;      // Flush, Rotate, Restart, DropUnwanted, Discard
  FlushReason reason{};           // Flush
  RotateCause cause{};            // Rotate
  LiveMs silent_ms = 0;           // Restart, RestartHeldBack
  LiveMs since_speech_ms = 0;     // Restart, RestartHeldBack
  LiveMs delay_ms = 0;            // ReconnectIn

  static OwnerAction flush(std::uint64_t session, FlushReason reason) {
    OwnerAction a{Kind::Flush};
    a.session = session;
    a.reason = reason;
    return a;
  }
  static OwnerAction rotate(std::uint64_t session, RotateCause cause) {
    OwnerAction a{Kind::Rotate};
    a.session = session;
    a.cause = cause;
    return a;
  }
  static OwnerAction restart(std::uint64_t session, LiveMs silent, LiveMs since_speech) {
    OwnerAction a{Kind::Restart};
    a.session = session;
    a.silent_ms = silent;
    a.since_speech_ms = since_speech;
    return a;
  }
  static OwnerAction restart_held_back(LiveMs silent, LiveMs since_speech) {
    OwnerAction a{Kind::RestartHeldBack};
    a.silent_ms = silent;
    a.since_speech_ms = since_speech;
    return a;
  }
  static OwnerAction drop_unwanted(std::uint64_t session) {
    OwnerAction a{Kind::DropUnwanted};
    a.session = session;
    return a;
  }
  static OwnerAction reconnect_in(LiveMs delay) {
    OwnerAction a{Kind::ReconnectIn};
    a.delay_ms = delay;
    return a;
  }
  static OwnerAction degraded() { return OwnerAction{Kind::Degraded}; }
  static OwnerAction recovered() { return OwnerAction{Kind::Recovered}; }
  static OwnerAction gave_up() { return OwnerAction{Kind::GaveUp}; }
  static OwnerAction discard(std::uint64_t session) {
    OwnerAction a{Kind::Discard};
    a.session = session;
    return a;
  }
  bool operator==(const OwnerAction&) const = default;
};

// At most two actions, kept in place: the 100 ms path never allocates.
class OwnerActions {
 public:
  OwnerActions() = default;
  OwnerActions(std::initializer_list<OwnerAction> actions) {
    for (const auto& a : actions) push(a);
  }
  void push(const OwnerAction& action) {
    if (size_ < items_.size()) items_[size_++] = action;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const OwnerAction& operator[](std::size_t i) const { return items_[i]; }
  const OwnerAction* begin() const { return items_.data(); }
  const OwnerAction* end() const { return items_.data() + size_; }
  bool operator==(const OwnerActions& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::array<OwnerAction, 2> items_{};
  std::size_t size_ = 0;
};

inline constexpr std::array<LiveMs, 6> kBackoffMs = {0, 1'000, 2'000, 4'000, 8'000, 16'000};
inline constexpr double kMsPerSample = 0.0625;      // 16 samples per ms
inline constexpr std::uint32_t kSpeechLevel = 300;  // speech when the RMS's integer part is above
inline constexpr double kQuietFlushMs = 350.0;
inline constexpr double kBackstopMs = 10'000.0;
inline constexpr LiveMs kWatchdogSpeechWindowMs = 30'000;
inline constexpr LiveMs kWatchdogSilenceMs = 30'001;
inline constexpr LiveMs kHoldBackWindowMs = 90'000;
inline constexpr LiveMs kImmediateReconnectAgeMs = 5'000;
inline constexpr LiveMs kBackoffResetAgeMs = 60'000;

// The policy's part of one leg's record; the owner keeps its own fields beside it.
struct LegState {
  LivePolicy policy;
  std::optional<LiveMs> speech_started_at;
  std::optional<LiveMs> last_speech_at;
  std::optional<LiveMs> last_text_at;
  std::uint64_t session_id = 0;
  std::uint64_t session_counter = 0;
  LiveMs opened_at = 0;
  LiveMs last_message_at = 0;
  double quiet_ms = 0;
  double pending_ms = 0;
  double silence_ms = 0;
  std::uint64_t reconnect_step = 0;
  std::uint64_t reconnect_attempts = 0;
  double audio_ms = 0;
  std::uint64_t transcripts = 0;
  bool awaiting_sign_in = false;
  bool stopping = false;
  bool speech_pending = false;
  bool reconnect_pending = false;
  bool degraded_shown = false;
  LegPhase phase = LegPhase::Connecting;

  explicit LegState(LivePolicy p = {}) : policy(p) {}
  void clear_speech() {
    speech_pending = false;
    quiet_ms = 0;
    pending_ms = 0;
    silence_ms = 0;
  }
};

// The RMS of a chunk, truncated to an unsigned 32-bit level.
std::uint32_t chunk_level(std::span<const std::int16_t> samples);

struct SessionOpened {
  std::uint64_t id = 0;
  OwnerActions actions;
};

SessionOpened policy_session_opened(LegState& leg, LiveMs now);
OwnerActions policy_audio_chunk(LegState& leg, std::uint64_t session, LiveMs now, std::span<const std::int16_t> samples);
OwnerActions policy_transcript(LegState& leg, std::uint64_t session, LiveMs now, const TranscriptKind& message);
OwnerActions policy_tick(LegState& leg, LiveMs now, std::optional<LiveMs> other_last_text_at);
OwnerActions policy_session_ended(LegState& leg, std::uint64_t session, LiveMs now, SessionEnd end);
OwnerActions policy_connect_failed(LegState& leg);
OwnerActions policy_restart(LegState& leg, LiveMs silent, LiveMs since_speech);
void policy_schedule_reconnect(LegState& leg, OwnerActions& list);

}  // namespace zonte::ai
