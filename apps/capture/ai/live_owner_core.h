#pragma once
// The decisions of a live session's owner, without sockets or timers: one entry per input
// (a turn, a control message, a tick, an event) on the owner's millisecond clock, and
// `next_deadline` for the shell's sleep. Everything it does outside itself (queue a text, open
// or close a session's I/O, start or abort connectors, emit, log) goes through
// `LiveOwnerEffects`, which the async shell implements with real tasks and tests record.

#include "ai/live_handle.h"
#include "ai/live_messages.h"
#include "ai/live_payloads.h"
#include "ai/live_policy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zonte::ai {

enum class LiveProviderKind : std::uint8_t { Azure, Google };

LivePolicy provider_policy(LiveProviderKind provider);
// "Lost the connection to Azure. Trying again" / "... Google ...".
std::string lost_connection_text(LiveProviderKind provider);
// "Could not reconnect to Azure. Stop and start the meeting again" / "... Google ...".
std::string gave_up_text(LiveProviderKind provider);

inline constexpr std::size_t kTextQueueSlots = 8;
inline constexpr std::size_t kAudioRoomSlots = 2;   // free slots an audio message needs
inline constexpr LiveMs kRotateCloseDelayMs = 1'000;
inline constexpr LiveMs kStopCloseDelayMs = 1'500;
inline constexpr double kStarvedAudioMs = 30'000.0;

class LiveOwnerEffects {
 public:
  virtual ~LiveOwnerEffects() = default;

  // The provider's messages.
  virtual std::string audio_message(std::span<const std::int16_t> samples) = 0;
  virtual std::string flush_message() = 0;
  virtual std::string discard_message() = 0;  // Azure only

  // Starts the writer and reader of an adopted session with a fresh text queue; any session
  // I/O the side still had is dropped first.
  virtual void spawn_session_io(std::size_t leg_index, std::uint64_t session,
                                std::unique_ptr<LiveOpenedSession> opened) = 0;
  // Free slots of that session's text queue now; none when it is closed or not the side's.
  virtual std::optional<std::size_t> text_queue_room(std::size_t leg_index, std::uint64_t session) = 0;
  // Queues without waiting; false when the queue is full or closed.
  virtual bool queue_text(std::size_t leg_index, std::uint64_t session, std::string text) = 0;
  // Drops the session's ends: the reader stops, the writer sends what is queued and closes.
  virtual void close_session_io(std::size_t leg_index, std::uint64_t session) = 0;

  // A connector task for the side; it reports through one Connected event.
  virtual void start_connector(std::size_t leg_index, const std::string& lang) = 0;
  // Ends every running connector; their Connected events never come.
  virtual void abort_connectors() = 0;

  virtual void emit(const LiveEvent& event) = 0;
  // One line without the "live text: " prefix (the sink adds it).
  virtual void log(std::string line) = 0;
};

// The owner's record of one side, behind the policy's.
struct OwnerLeg {
  LegState state;
  LiveLeg leg = LiveLeg::You;
  std::string lang;
  std::optional<std::uint64_t> session;  // the adopted session's id
  std::optional<std::string> last_error;
  std::optional<LiveMs> close_at;
  bool close_for_stop = false;
  std::optional<LiveMs> reconnect_at;
  std::uint32_t pending_flushes = 0;
  bool connector_running = false;
  bool notice_shown = false;
  std::uint64_t dropped_reported = 0;  // audio chunks lost to a full queue, already logged
};

class LiveOwnerCore {
 public:
  LiveOwnerCore(LiveProviderKind provider, std::span<const LegRequest> legs, std::shared_ptr<LegAudioQueue> you_audio,
                std::shared_ptr<LegAudioQueue> them_audio, LiveOwnerEffects& effects);

  // The start's sessions, one per side in request order.
  void adopt_first_sessions(LiveMs now, std::vector<std::unique_ptr<LiveOpenedSession>> sessions);

  // The start of every turn: due deadlines, then each side's queued audio. True once the owner
  // has ended (stop asked and no session left): each side's last line and "closed" are out and
  // the shell completes the done signal.
  bool turn(LiveMs now);
  // The earliest close or reconnect the owner waits for.
  std::optional<LiveMs> next_deadline() const;

  // A control message; nothing: every sender is gone, which counts as Stop.
  void on_control(std::optional<OwnerControl> message, LiveMs now);
  void on_tick(LiveMs now);
  void on_event(OwnerEvent event, LiveMs now);

  bool stop_requested() const { return stop_requested_; }
  bool ended() const { return ended_; }
  std::size_t leg_count() const { return legs_.size(); }
  const OwnerLeg& leg(std::size_t index) const { return legs_[index]; }

 private:
  void adopt(std::size_t i, std::uint64_t id, std::unique_ptr<LiveOpenedSession> opened, const OwnerActions& actions,
             LiveMs now);
  void close_session(std::size_t i, LiveMs now);
  void apply(std::size_t i, const OwnerActions& actions, LiveMs now);
  bool send_to_session(std::size_t i, std::uint64_t session, std::string text);
  void pump(std::size_t i, LiveMs now);
  void run_due_deadlines(LiveMs now);
  void on_sign_in_back(LiveMs now);
  void begin_stop(LiveMs now);
  void on_connected(OwnerEvent::Connected& event, LiveMs now);
  void on_transcript(const OwnerEvent::Transcript& event, LiveMs now);
  void on_session_ended(const OwnerEvent::SessionEnded& event, LiveMs now);
  void finish();
  void report_dropped_audio(std::size_t i);
  void leg_log(std::size_t i, std::string_view message);
  void emit(std::size_t i, LiveEventKind kind, std::string text);
  LegAudioQueue& audio(std::size_t i) const;

  LiveProviderKind provider_;
  std::vector<OwnerLeg> legs_;
  std::shared_ptr<LegAudioQueue> you_audio_;
  std::shared_ptr<LegAudioQueue> them_audio_;
  LiveOwnerEffects& effects_;
  bool stop_requested_ = false;
  bool ended_ = false;
};

}  // namespace zonte::ai
