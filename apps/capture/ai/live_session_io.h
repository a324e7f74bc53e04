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

// A reader's stop: firing it or dropping the sender both mean stop. It notifies the wake signal
// the reader sleeps on (its stream's).
using ReaderStop = OneShot;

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
