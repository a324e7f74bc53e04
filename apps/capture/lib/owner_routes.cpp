/*
 * Fills the dispatcher's route table with callables that forward to the shell. The panel and
 * window routes call straight through, while the two update routes start coroutines that move the
 * work to the blocking pool and resume with its answer. Both update routes share one
 * UpdateService, kept alive by the captured pointer.
 */
#include "apps/capture/lib/owner_routes.h"

#include "apps/capture/shell/panel.h"
#include "apps/capture/shell/shell_state.h"
#include "platform/core/on_blocking_pool.h"

namespace zonte::capture {

namespace {

using boost::asio::awaitable;

// Both update commands block on web requests (and the install): they run on the blocking pool.
awaitable<TextAnswer> check_update(App& app, std::shared_ptr<shell::UpdateService> updates, std::string base_url,
                                   std::string token) {
  // Capturing by reference works because the parameters are held by value in the coroutine frame,
  // which outlives the awaited call.
  co_return co_await on_blocking_pool(app, [&] { return updates->check(base_url, token); });
}

awaitable<TextAnswer> apply_update(App& app, std::shared_ptr<shell::UpdateService> updates, std::string base_url,
                                   std::string token) {
  auto& state = app.state<shell::ShellState>();
  auto applied = co_await on_blocking_pool(
      app, [&] { return updates->apply(app, state, base_url, token); });
  // Only an error is passed on; whatever apply returns on success is dropped and the page gets
  // JSON null.
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  co_return nlohmann::json(nullptr);
}

}  // namespace

DispatchRoutes owner_routes(std::shared_ptr<shell::UpdateService> updates) {
  DispatchRoutes routes;
  // The pointer is copied into the coroutine's own parameter, so a running check does not depend
  // on this lambda still existing.
  routes.check_update = [updates](App& app, std::string base_url, std::string token) {
    return check_update(app, updates, std::move(base_url), std::move(token));
  };
  routes.apply_update = [updates](App& app, std::string base_url, std::string token) {
    return apply_update(app, updates, std::move(base_url), std::move(token));
  };
  routes.panel_show = [](App& app) { return shell::panel_show(app); };
  routes.panel_hide = [](App& app, std::atomic<std::uint64_t>& generation) {
    return shell::panel_hide(app, generation);
  };
  routes.main_present = [](App& app) { return shell::main_present(app); };
  return routes;
}

}  // namespace zonte::capture
