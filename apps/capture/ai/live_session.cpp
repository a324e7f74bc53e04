/*
 * Ends and replaces the running live session. Stop and replace both take the handle out of the
 * slot under the live lock and keep the lock until the owner is done, so a new start cannot
 * overlap an old session's ending. Program exit drives the same stop from ordinary blocking code.
 */
#include "ai/live_session.h"

#include "platform/core/app.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include <unistd.h>

namespace zonte::ai {

boost::asio::awaitable<void> stop_live_session(LiveHandle handle) {
  // The sign-in listener goes before the owner hears Stop.
  if (auto action = std::exchange(handle.stop_action, nullptr)) action();
  handle.control.send(OwnerControl::Stop);
  if (handle.owner_done) co_await handle.owner_done->wait();
}

boost::asio::awaitable<nlohmann::json> ai_live_stop(App& app) {
  LiveSessionState& live = app.state<setup::AiState>().live;
  auto lock = co_await live.live_lock.lock();
  if (auto handle = live.take()) co_await stop_live_session(std::move(*handle));
  co_return nlohmann::json(nullptr);
}

bool stop_live_for_exit(App& app, std::chrono::milliseconds limit) {
  // The stop runs on the app's runtime while this thread blocks, so the caller must not be a
  // thread the runtime needs. Running out of time does not cancel the stop.
  auto done = boost::asio::co_spawn(app.runtime(), ai_live_stop(app), boost::asio::use_future);
  return done.wait_for(limit) == std::future_status::ready;
}

boost::asio::awaitable<std::expected<void, std::string>> replace_live_session(LiveSessionState& live,
                                                                              LiveStartStep start) {
  auto lock = co_await live.live_lock.lock();
  // Uses the inner stop because ai_live_stop would wait for the lock already held here.
  if (auto old = live.take()) co_await stop_live_session(std::move(*old));
  auto started = co_await start();
  if (!started) co_return std::unexpected(std::move(started.error()));
  if (auto displaced = live.swap_in(std::move(*started))) co_await stop_live_session(std::move(*displaced));
  co_return std::expected<void, std::string>{};
}

void live_log_line(std::string_view line) {
  std::string text = "live text: ";
  text += line;
  text += '\n';
  std::size_t done = 0;
  // A write may take only part of the text, so the loop resumes at done.
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a line that cannot be written is lost
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace zonte::ai
