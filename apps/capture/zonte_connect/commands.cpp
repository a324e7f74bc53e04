/*
 * Runs connect, disconnect and status for the main window, each ending in status JSON or a failure
 * text. Connect and disconnect first read the connecting flag and the shell's busy state, and both
 * pass the same gate, which yields the site and server to work on. Connect then hands that target
 * to a detached thread and polls a future for the result, while disconnect and status await a
 * blocking call. Cancel just sets a flag in the shared ConnectState.
 */
#include "zonte_connect/commands.h"

#include "login/blocking_call.h"
#include "platform/core/app.h"
#include "platform/core/named_thread.h"
#include "setup/ai_state.h"
#include "setup_import/save.h"
#include "shell/shell_state.h"
#include "zonte_connect/connect_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>

namespace zonte::zonte_connect {
namespace {

namespace asio = boost::asio;
using Answer = std::expected<nlohmann::ordered_json, std::string>;

Answer answer_of(std::expected<ConnectStatus, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return connect_status_json(*result);
}

void connect_thread(App& app, ConnectTarget target,
                    std::shared_ptr<std::promise<std::expected<ConnectStatus, std::string>>> answer) {
  try {
    answer->set_value(run_connect(app, target));
  } catch (...) {
    // No answer: the command says the connect could not start.
  }
}

}  // namespace

// Tests run in a fixed order and the first refusal decides the text. With disconnect, busy and
// connecting all true, the answer is kStopMeetingToDisconnect, because busy is tested before
// connecting. The disconnect argument changes only the wording, not what is allowed.
std::expected<ConnectTarget, std::string> check_connect_allowed(bool disconnect, std::string_view window, bool busy,
                                                                bool connecting, App& app) {
  if (window != "main") return std::unexpected(std::string(kOnlyMainWindow));
  if (busy) return std::unexpected(std::string(disconnect ? kStopMeetingToDisconnect : kStopMeetingToConnect));
  if (connecting) return std::unexpected(std::string(disconnect ? kCancelConnectFirst : kAlreadyConnecting));
  auto setup = setup::ai_setup(app);
  const auto* zonte = setup ? std::get_if<setup::ZonteVendor>(&*setup) : nullptr;
  // A hosted setup without a site is refused too, for disconnect as well as connect, so the site
  // can be dereferenced below.
  if (zonte == nullptr || !zonte->site) return std::unexpected(std::string(kNoAccountWebsite));
  return ConnectTarget{*zonte->site, zonte->server};
}

asio::awaitable<Answer> zonte_connect(App& app, std::string window) {
  const bool connecting = app.state<ConnectState>().connecting.load();
  const bool busy = shell::shell_busy(app);
  auto target = check_connect_allowed(false, window, busy, connecting, app);
  if (!target) co_return std::unexpected(std::move(target.error()));

  auto answer = std::make_shared<std::promise<std::expected<ConnectStatus, std::string>>>();
  auto result = answer->get_future();
  // The thread gets its own copy of the target but only a reference to app, which must therefore
  // outlive the detached thread.
  auto thread = NamedThread::start("zonte-connect", [&app, target = *target, answer]() mutable {
    connect_thread(app, std::move(target), std::move(answer));
  });
  if (!thread) co_return std::unexpected(std::string(kCouldNotStart));
  thread->detach();

  // The flow blocks its own thread for minutes; this task polls the one-shot rather than tie up
  // a worker of the runtime.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // A zero wait only tests readiness. The task suspends on the timer between tests, so a result is
  // noticed roughly 20 ms late at worst.
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(asio::use_awaitable);
  }
  try {
    co_return answer_of(result.get());
  } catch (const std::future_error&) {
    co_return std::unexpected(std::string(kCouldNotStart));
  }
}

// Returns null at once, without waiting for a running connect to stop.
nlohmann::json zonte_connect_cancel(App& app) {
  app.state<ConnectState>().cancel_requested = true;
  return nullptr;
}

std::expected<ConnectStatus, std::string> remove_account_key_blocking(App& app, const ConnectTarget& target) {
  auto removed = setup_import::remove_account_key(app);
  if (!removed) return std::unexpected(std::move(removed.error()));
  std::optional<std::string> site;
  if (auto at = target.site.find("://"); at != std::string::npos) site = target.site.substr(at + 3);
  return ConnectStatus{std::move(site), false, false};
}

asio::awaitable<Answer> zonte_disconnect(App& app, std::string window) {
  const bool connecting = app.state<ConnectState>().connecting.load();
  const bool busy = shell::shell_busy(app);
  auto target = check_connect_allowed(true, window, busy, connecting, app);
  if (!target) co_return std::unexpected(std::move(target.error()));
  // Capturing target by reference works because this coroutine's frame stays alive while it awaits
  // the call.
  auto removed = co_await login::blocking_call(app, [&] { return remove_account_key_blocking(app, *target); });
  // Covers a failure of the blocking call itself; an error from the removal passes through
  // answer_of with its own text.
  if (!removed) co_return std::unexpected(std::string(setup_import::kKeychainRemoveNone));
  co_return answer_of(std::move(*removed));
}

// Skips check_connect_allowed, so status can be asked during a meeting or a connect. The
// connecting flag is read before the blocking call and may be out of date by the time the answer
// arrives.
asio::awaitable<Answer> zonte_connect_status_get(App& app, std::string window) {
  if (window != "main") co_return std::unexpected(std::string(kOnlyMainWindow));
  const bool connecting = app.state<ConnectState>().connecting.load();
  auto status = co_await login::blocking_call(app, [&] { return connect_status(app, setup::ai_setup(app), connecting); });
  if (!status) co_return std::unexpected(std::string(kAccountUnreadable));
  co_return connect_status_json(*status);
}

}  // namespace zonte::zonte_connect
