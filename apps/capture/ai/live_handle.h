#pragma once
// The shared parts of one running live session (`LiveHandle`), the owner's side of them
// (`LiveOwnerEnds`), the per-side audio queues, and the live part of AiState: the async start/stop
// lock and the slot the running session's handle sits in.

#include "ai/live_payloads.h"
#include "ai/live_signals.h"
#include "login/refresh_gate.h"

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zonte::ai {

// 100 ms of one side: 1,600 samples.
using AudioChunk = std::vector<std::int16_t>;

inline constexpr std::size_t kLegQueueChunks = 100;  // 10 s of audio

// A side's audio waiting for the owner: at most the newest 100 chunks. Every chunk dropped to
// make room is counted, so the owner can say how much audio was lost.
class LegAudioQueue {
 public:
  // Appends, dropping the oldest chunk first when full; true when one was dropped.
  bool push(AudioChunk chunk);
  std::optional<AudioChunk> pop();
  std::size_t size() const;
  // Chunks dropped so far (never reset).
  std::uint64_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::deque<AudioChunk> chunks_;
  std::uint64_t dropped_ = 0;
};

enum class OwnerControl : std::uint8_t { SignInBack, Stop };

struct LiveHandle {
  std::function<void()> stop_action;  // run once by the stop; empty: none
  std::shared_ptr<LegAudioQueue> you_audio;
  std::shared_ptr<LegAudioQueue> them_audio;
  std::shared_ptr<WakeSignal> wake;
  QueueSender<OwnerControl> control;
  std::optional<DoneSignal::Receiver> owner_done;
  bool you_active = false;
  bool them_active = false;
};

struct LiveOwnerEnds {
  std::shared_ptr<LegAudioQueue> you_audio;
  std::shared_ptr<LegAudioQueue> them_audio;
  // Notified by audio intake, by the control channel and by the owner's event channel.
  std::shared_ptr<WakeSignal> wake;
  AsyncReceiver<OwnerControl> control;
  DoneSignal::Sender done;

  LegAudioQueue& audio(LiveLeg leg) const { return leg == LiveLeg::You ? *you_audio : *them_audio; }
};

struct NewLiveHandle {
  LiveHandle handle;  // without stop_action
  LiveOwnerEnds ends;
};

NewLiveHandle new_live_handle(boost::asio::any_io_executor executor, std::span<const LiveLeg> legs);

// The live part of AiState.
struct LiveSessionState {
  // Held by a start and a stop across all their work; waiters served in arrival order.
  login::AsyncFifoMutex live_lock;
  // Short holds only: take the handle out, swap one in, or queue one parcel.
  std::mutex slot_mutex;
  std::optional<LiveHandle> slot;

  // Moves the handle out; the slot is empty afterwards.
  std::optional<LiveHandle> take();
  // Puts `handle` in and answers whatever the slot held.
  std::optional<LiveHandle> swap_in(LiveHandle handle);
};

}  // namespace zonte::ai
