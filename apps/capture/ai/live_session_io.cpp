/*
 * Carries one live session's traffic between its socket and the owner with two coroutines. The
 * writer sends queued texts and answers the end of the queue with a Close; the reader turns text
 * frames into transcript events and the first other frame into a SessionEnded. Events carry the
 * leg index and session number they belong to.
 */
#include "ai/live_session_io.h"

#include "ai/live_deadline.h"

namespace zonte::ai {

SessionEnd session_end_of(const LiveFrame& frame) {
  switch (frame.kind) {
    case LiveFrame::Kind::Ended: return SessionEnd::Clean;
    case LiveFrame::Kind::ReadFailed: return SessionEnd::Failed;
    case LiveFrame::Kind::Close:
      // A Close with no code, or with 1000, 1001 or 1005 (no status given), is clean; 1011, for
      // example, is Failed.
      if (!frame.code || *frame.code == 1000 || *frame.code == 1001 || *frame.code == 1005) return SessionEnd::Clean;
      return SessionEnd::Failed;
    case LiveFrame::Kind::Text: break;
  }
  return SessionEnd::Failed;
}

boost::asio::awaitable<void> socket_writer(LiveSink sink, TextQueue::Receiver queue, OwnerEventSender events,
                                           std::shared_ptr<WakeSignal> wake, std::size_t leg_index,
                                           std::uint64_t session, std::chrono::steady_clock::duration send_limit) {
  for (;;) {
    auto text = co_await queue.receive();
    if (!text) {
      // The owner let the session go: every queued text is out, now the Close frame.
      co_await within(kCloseLimit, socket_close(sink));
      co_return;
    }
    auto sent = co_await within(send_limit, socket_send_text(sink, std::move(*text)));
    // A send that fails or overruns its limit ends the writer without a Close frame, and texts
    // still queued are not sent.
    if (!sent || !*sent) {
      events.send(OwnerEvent{OwnerEvent::SessionEnded{leg_index, session, SessionEnd::Failed}});
      co_return;
    }
    wake->notify();
  }
}

boost::asio::awaitable<void> socket_reader(LiveStream stream, ReaderStop::Receiver stop, OwnerEventSender events,
                                           std::size_t leg_index, std::uint64_t session, LiveDecoder decode) {
  for (;;) {
    // Checked before each frame, so once the stop has fired, waiting frames stay unread and no
    // SessionEnded is sent.
    if (stop.fired()) co_return;
    auto frame = stream.try_next();
    if (!frame) {
      co_await stream.wake()->wait();
      continue;
    }
    if (frame->kind == LiveFrame::Kind::Text) {
      events.send(OwnerEvent{OwnerEvent::Transcript{leg_index, session, decode(frame->text)}});
      continue;
    }
    events.send(OwnerEvent{OwnerEvent::SessionEnded{leg_index, session, session_end_of(*frame)}});
    co_return;
  }
}

}  // namespace zonte::ai
