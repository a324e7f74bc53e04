#pragma once
// The two tasks of an adopted provider session: the writer sends the owner's texts one at a time
// (10 s each) and closes the socket once the owner drops its end of the queue; the reader turns
// frames into decoded messages for the owner until a close, an error, the end or the stop signal.
// Both reach the owner only through its event queue (and the writer through the wake signal).

#include "ai/live_messages.h"
#include "ai/live_socket.h"
#include "ai/live_tasks.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zonte::ai {

inline constexpr std::chrono::seconds kSendLimit{10};
inline constexpr std::chrono::seconds kCloseLimit{2};

// A one-shot stop for a reader: firing it or dropping the sender both mean stop. It notifies the
// wake signal the reader sleeps on (its stream's).
class ReaderStop {
  struct Core {
    std::atomic<bool> fired{false};
    std::shared_ptr<WakeSignal> wake;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        fire();
        core_ = std::move(other.core_);
      }
      return *this;
    }
    ~Sender() { fire(); }
    void fire() {
      if (!core_) return;
      core_->fired.store(true);
      core_->wake->notify();
      core_.reset();
    }

   private:
    std::shared_ptr<Core> core_;
  };
  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    bool fired() const { return core_->fired.load(); }

   private:
    std::shared_ptr<Core> core_;
  };
  static std::pair<Sender, Receiver> make(std::shared_ptr<WakeSignal> wake) {
    auto core = std::make_shared<Core>();
    core->wake = std::move(wake);
    return {Sender(core), Receiver(core)};
  }
};

using LiveDecoder = std::function<TranscriptKind(const std::string&)>;

// The session's end as the reader reports it, from the frame that ended it.
SessionEnd session_end_of(const LiveFrame& frame);

boost::asio::awaitable<void> socket_writer(LiveSink sink, TextQueue::Receiver queue, OwnerEventSender events,
                                           std::shared_ptr<WakeSignal> wake, std::size_t leg_index,
                                           std::uint64_t session,
                                           std::chrono::steady_clock::duration send_limit = kSendLimit);

boost::asio::awaitable<void> socket_reader(LiveStream stream, ReaderStop::Receiver stop, OwnerEventSender events,
                                           std::size_t leg_index, std::uint64_t session, LiveDecoder decode);

}  // namespace zonte::ai
