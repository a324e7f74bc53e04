/*
 * Passes chunks through a mutex-guarded deque, with a separate doorbell that only wakes the
 * receiver. Senders change the state first and ring after unlocking, so a woken receiver finds the
 * change.
 */
#include "capture-core/chunk_channel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte {

ChunkChannel::ChunkChannel(boost::asio::any_io_executor executor, size_t capacity)
    : capacity_(capacity), doorbell_(std::move(executor), 1) {}

ChunkSendResult ChunkChannel::try_send(SystemPcmChunk chunk) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return ChunkSendResult::closed;
    if (queue_.size() >= capacity_) return ChunkSendResult::full;
    queue_.push_back(std::move(chunk));
  }
  wake();
  return ChunkSendResult::accepted;
}

void ChunkChannel::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
  }
  wake();
}

// Queued chunks go before the end mark. It waits at most once: a ring that finds nothing queued
// returns an empty result. The lock is released before the wait.
boost::asio::awaitable<ChunkReceive> ChunkChannel::receive() {
  for (bool woken = false;; woken = true) {
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        ChunkReceive got{std::move(queue_.front()), false};
        queue_.pop_front();
        co_return got;
      }
      if (sender_gone_) co_return ChunkReceive{std::nullopt, true};
    }
    if (woken) co_return ChunkReceive{};
    co_await doorbell_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

void ChunkChannel::close_receiver() {
  // Declared before the lock, so the dropped chunks are freed after the mutex is released.
  std::deque<SystemPcmChunk> dropped;
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  dropped.swap(queue_);
}

void ChunkChannel::wake() { doorbell_.try_send(boost::system::error_code{}); }

size_t ChunkChannel::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace zonte
