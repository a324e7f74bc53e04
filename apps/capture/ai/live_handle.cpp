/*
 * Carries audio chunks from intake to the session owner through one bounded queue per side, and
 * builds the two linked halves of a live session: the handle for the state's slot and the ends for
 * the owner. Both halves share the same queues and wake signal.
 */
#include "ai/live_handle.h"

#include <algorithm>

namespace zonte::ai {

bool LegAudioQueue::push(AudioChunk chunk) {
  std::lock_guard lock(mutex_);
  bool dropped = false;
  // Removing the front before the append keeps the size at 100: with chunks 0 to 99 waiting, chunk
  // 100 pushes out chunk 0 and the next pop answers chunk 1.
  if (chunks_.size() >= kLegQueueChunks) {
    chunks_.pop_front();
    ++dropped_;
    dropped = true;
  }
  chunks_.push_back(std::move(chunk));
  return dropped;
}

std::optional<AudioChunk> LegAudioQueue::pop() {
  std::lock_guard lock(mutex_);
  if (chunks_.empty()) return std::nullopt;
  AudioChunk chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return chunk;
}

std::size_t LegAudioQueue::size() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

std::uint64_t LegAudioQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

NewLiveHandle new_live_handle(boost::asio::any_io_executor executor, std::span<const LiveLeg> legs) {
  auto you = std::make_shared<LegAudioQueue>();
  auto them = std::make_shared<LegAudioQueue>();
  auto wake = std::make_shared<WakeSignal>(executor);
  auto [control_tx, control_rx] = unbounded_queue<OwnerControl>(executor, wake);
  auto [done_tx, done_rx] = DoneSignal::make(executor);
  LiveHandle handle;
  handle.you_audio = you;
  handle.them_audio = them;
  handle.wake = wake;
  handle.control = std::move(control_tx);
  handle.owner_done.emplace(std::move(done_rx));
  handle.you_active = std::ranges::find(legs, LiveLeg::You) != legs.end();
  handle.them_active = std::ranges::find(legs, LiveLeg::Them) != legs.end();
  return NewLiveHandle{std::move(handle),
                       LiveOwnerEnds{you, them, wake, std::move(control_rx), std::move(done_tx)}};
}

std::optional<LiveHandle> LiveSessionState::take() {
  std::lock_guard lock(slot_mutex);
  // A plain move would leave the slot engaged with a moved-from handle; the exchange empties it,
  // so a second take answers nullopt.
  return std::exchange(slot, std::nullopt);
}

std::optional<LiveHandle> LiveSessionState::swap_in(LiveHandle handle) {
  std::lock_guard lock(slot_mutex);
  return std::exchange(slot, std::optional<LiveHandle>(std::move(handle)));
}

}  // namespace zonte::ai
