#include "ai/live_start.h"

#include "ai/live_payloads.h"
#include "ai/live_session.h"
#include "platform/core/app.h"
#include "setup/ai_state.h"

#include <variant>

namespace zonte::ai {

std::string live_setup_error_text(const std::optional<std::string>& problem) {
  if (!problem) return "Add the Google Cloud project (ai.json)";
  return "ai.json: " + *problem + ". Fix it, then restart Zonte";
}

namespace {

bool valid_sides(const StartRequest& req) {
  if (req.legs.size() == 1) return true;
  return req.legs.size() == 2 && req.legs[0].leg != req.legs[1].leg;
}

}  // namespace

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_live_start(App& app, nlohmann::json req) {
  auto request = start_request_from_json(req);
  if (!request) co_return std::unexpected(start_argument_failure(request.error()));
  // A setup problem is answered before the lock: a running session keeps running.
  auto vendor = setup::ai_setup(app);
  if (!vendor) co_return std::unexpected(live_setup_error_text(vendor.error().message));

  auto& live = app.state<setup::AiState>().live;
  auto started = co_await replace_live_session(
      live, [&]() -> boost::asio::awaitable<std::expected<LiveHandle, std::string>> {
        if (std::holds_alternative<setup::ZonteVendor>(*vendor)) {
          co_return std::unexpected(std::string(kHostedAccountAi));
        }
        if (auto* azure = std::get_if<setup::AzureVendor>(&*vendor); azure != nullptr && !azure->voice_endpoint) {
          co_return std::unexpected(live_setup_error_text(std::string(kNoVoiceEndpoint)));
        }
        if (!valid_sides(*request)) co_return std::unexpected(std::string(kLiveSidesText));
        co_return std::unexpected(std::string(kLiveNotAvailable));
      });
  if (!started) {
    live_log_line("start failed: " + started.error());
    co_return std::unexpected(std::move(started.error()));
  }
  co_return nlohmann::json(nullptr);
}

}  // namespace zonte::ai
