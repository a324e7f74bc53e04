#pragma once
// The page's commands to start and stop capturing the computer's sound, and the task that
// forwards each chunk to the page's channel.

#include "capture-core/cancel_token.h"
#include "capture-core/chunk_channel.h"
#include "capture-core/pulse_loopback.h"
#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace zonte {

// Registered empty by the shell at start. Holds the token of the capture started last, so the
// next start or a stop can cancel it.
struct SystemAudioState {
  std::mutex mutex;
  std::optional<CancelToken> token;
};

// Starts a capture whose chunks go to `channel`, then cancels the one before it. Answers null at
// once; how the device opened arrives as "started" or "error" on "meeting:system_status".
// `options` is empty in the program; tests point it at their own sound server.
nlohmann::json meeting_system_connect(App& app, SystemAudioState& state,
                                      std::shared_ptr<PageChannel> channel,
                                      const CaptureOptions& options = {});

// Cancels the running capture, if any. Answers null either way.
nlohmann::json meeting_system_disconnect(SystemAudioState& state);

// Passes every chunk unchanged to the page as one raw message until the token is cancelled or
// the capture has ended and everything queued was passed on. Send failures are ignored.
boost::asio::awaitable<void> forward_pcm_chunks(CancelToken token, std::shared_ptr<ChunkChannel> chunks,
                                                std::shared_ptr<PageChannel> page);

}  // namespace zonte
