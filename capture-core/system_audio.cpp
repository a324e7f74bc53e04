#include "capture-core/system_audio.h"

#include "capture-core/system_audio_pulse.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace zonte {

boost::asio::awaitable<void> forward_pcm_chunks(CancelToken token, std::shared_ptr<ChunkChannel> chunks,
                                                std::shared_ptr<PageChannel> page) {
  // Cancelling wakes a waiting receive; the callback goes away with the task.
  uint64_t wake_id = token.on_cancel([chunks] { chunks->wake(); });
  for (;;) {
    if (token.cancelled()) break;
    ChunkReceive got = co_await chunks->receive();
    if (got.ended) break;
    if (!got.chunk || token.cancelled()) continue;
    try {
      page->send_bytes(*got.chunk);  // a page that went away is not our failure
    } catch (...) {
    }
  }
  token.remove_on_cancel(wake_id);
  // Whatever is still queued is dropped; the capture's next send finds the channel closed.
  chunks->close_receiver();
}

nlohmann::json meeting_system_connect(App& app, SystemAudioState& state,
                                      std::shared_ptr<PageChannel> channel,
                                      const CaptureOptions& options) {
  CancelToken token;
  auto chunks = std::make_shared<ChunkChannel>(app.runtime().get_executor(), kChunkChannelCapacity);
  spawn_capture_thread(app, token, std::make_shared<ChunkSender>(chunks), options);
  boost::asio::co_spawn(app.runtime(), forward_pcm_chunks(token, chunks, std::move(channel)),
                        boost::asio::detached);
  std::optional<CancelToken> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.token, token);
  }
  // The new capture waits for the old thread before it opens the device.
  if (previous) previous->cancel();
  return nullptr;
}

nlohmann::json meeting_system_disconnect(SystemAudioState& state) {
  std::optional<CancelToken> previous;
  {
    std::lock_guard lock(state.mutex);
    previous = std::exchange(state.token, std::nullopt);
  }
  if (previous) previous->cancel();
  return nullptr;
}

}  // namespace zonte
