#pragma once
// What reaches a live session's owner from its helper tasks: connect results from connector
// tasks, decoded provider messages and session ends from each session's reader and writer. All
// travel on one unbounded queue; a sender never waits.

#include "ai/live_policy.h"
#include "ai/live_signals.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>

namespace zonte::ai {

// An opened provider session (its socket halves), set up and ready. Dropping it without adopting
// it closes the connection.
class LiveOpenedSession {
 public:
  virtual ~LiveOpenedSession() = default;
};

// Why a connect failed, as the owner needs it: the user text, and whether the failure waits for
// the sign-in (not signed in, sign in again, or the Google Cloud scope refused).
struct LiveConnectFailure {
  std::string text;
  bool waits_for_sign_in = false;
  bool operator==(const LiveConnectFailure&) const = default;
};

using LiveConnectResult = std::expected<std::unique_ptr<LiveOpenedSession>, LiveConnectFailure>;

struct OwnerEvent {
  struct Connected {
    std::size_t leg_index = 0;
    LiveConnectResult result;
  };
  struct Transcript {
    std::size_t leg_index = 0;
    std::uint64_t session = 0;
    TranscriptKind kind;
  };
  struct SessionEnded {
    std::size_t leg_index = 0;
    std::uint64_t session = 0;
    SessionEnd end = SessionEnd::Clean;
  };
  std::variant<Connected, Transcript, SessionEnded> message;
};

using OwnerEventSender = QueueSender<OwnerEvent>;

// Held by a connector task: its result reaches the owner exactly once. A connector that ends
// without reporting (an exception, a forgotten path) would leave its side waiting for ever; the
// guard then reports `unreachable` in its place, unless the owner aborted the connector, whose
// result the owner no longer wants.
class ConnectorGuard {
 public:
  ConnectorGuard(OwnerEventSender events, std::size_t leg_index, LiveConnectFailure unreachable,
                 std::shared_ptr<const std::atomic<bool>> aborted)
      : events_(std::move(events)), leg_index_(leg_index), unreachable_(std::move(unreachable)),
        aborted_(std::move(aborted)) {}
  ConnectorGuard(const ConnectorGuard&) = delete;
  ConnectorGuard& operator=(const ConnectorGuard&) = delete;
  ~ConnectorGuard() {
    if (reported_ || (aborted_ && aborted_->load())) return;
    events_.send(OwnerEvent{OwnerEvent::Connected{leg_index_, std::unexpected(unreachable_)}});
  }
  void report(LiveConnectResult result) {
    if (std::exchange(reported_, true)) return;
    events_.send(OwnerEvent{OwnerEvent::Connected{leg_index_, std::move(result)}});
  }

 private:
  OwnerEventSender events_;
  std::size_t leg_index_;
  LiveConnectFailure unreachable_;
  std::shared_ptr<const std::atomic<bool>> aborted_;
  bool reported_ = false;
};

}  // namespace zonte::ai
