#pragma once
// Ending and replacing the running live session: the stop waits until the owner has flushed,
// closed its sides and emitted their "closed" events, so a page awaiting `ai_live_stop` already
// has them all. Starts and stops run one at a time under the live lock.

#include "ai/live_handle.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::ai {

// Runs the stop action, tells the owner to stop, waits for its done signal (completed or its
// sender dropped), then drops the handle.
boost::asio::awaitable<void> stop_live_session(LiveHandle handle);

// The command: always null.
boost::asio::awaitable<nlohmann::json> ai_live_stop(App& app);

// The program's exit: the running session (if any) stops as `ai_live_stop` would, waited for no
// longer than `limit`. False when it did not end in time.
bool stop_live_for_exit(App& app, std::chrono::milliseconds limit);

// A start step that runs under the live lock: a handle, or the failure's user text.
using LiveStartStep = std::function<boost::asio::awaitable<std::expected<LiveHandle, std::string>>()>;

// Under the live lock: stops the session in the slot, runs `start`, and on success puts its
// handle in (stopping whatever that displaced). After a failed start no session runs.
boost::asio::awaitable<std::expected<void, std::string>> replace_live_session(LiveSessionState& live,
                                                                              LiveStartStep start);

// One line on standard error: "live text: " and the line, in one write.
void live_log_line(std::string_view line);

}  // namespace zonte::ai
