#pragma once
// The bounded queue between the capture thread and the forwarding task. The capture thread only
// ever tries to send: a full queue drops the chunk, a closed one means the receiver is gone. The
// receiver gets every queued chunk even after the sender is gone, then learns that it ended.
//
// Written here rather than on asio's channel: closing one of those discards what is buffered.

#include "capture-core/system_pcm.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace zonte {

// About 320 ms of audio at one chunk per 10 ms: enough for a busy page, small enough that a
// stalled one does not pile up sound.
inline constexpr size_t kChunkChannelCapacity = 32;

enum class ChunkSendResult { accepted, full, closed };

// What a receive brings: a chunk, the end (sender gone, nothing queued), or neither after a
// wake() (or a ring left over from an earlier send); the receiver then checks why and waits again.
struct ChunkReceive {
  std::optional<SystemPcmChunk> chunk;
  bool ended = false;
};

class ChunkChannel {
 public:
  ChunkChannel(boost::asio::any_io_executor executor, size_t capacity);

  // Sender side; never waits.
  ChunkSendResult try_send(SystemPcmChunk chunk);
  void close_sender();

  // Receiver side: one receiver at a time.
  boost::asio::awaitable<ChunkReceive> receive();
  // Drops what is queued; later sends answer `closed`.
  void close_receiver();
  // Lets a waiting receive return at once (used on cancellation). Callable from any thread.
  void wake();

  size_t queued() const;

 private:
  using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  mutable std::mutex mutex_;
  std::deque<SystemPcmChunk> queue_;
  size_t capacity_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
  // Holds at most one pending ring, so a ring between the receiver's check and its wait is kept.
  Doorbell doorbell_;
};

// The one sending end, shared with the capture thread. Dropping it closes the sending side.
class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
  ~ChunkSender() { channel_->close_sender(); }
  ChunkSender(const ChunkSender&) = delete;
  ChunkSender& operator=(const ChunkSender&) = delete;

  ChunkSendResult try_send(SystemPcmChunk chunk) { return channel_->try_send(std::move(chunk)); }

 private:
  std::shared_ptr<ChunkChannel> channel_;
};

}  // namespace zonte
