/*
 * Starts a live transcription from a JSON request: one provider connection for each requested leg,
 * handed to a spawned owner that runs on after the call returns. Control goes from ai_live_start
 * through replace_live_session into start_live_session, which fetches a token, opens the legs and
 * builds the handle. The order matters: request and setup are checked before the running session
 * is touched, and the token before any connection. Failures travel up as AiError and split at the
 * end, a plain text for the caller and the detailed one for the log.
 */
#include "ai/live_start.h"

#include "ai/azure_call.h"
#include "ai/live_owner.h"
#include "ai/live_payloads.h"
#include "ai/live_session.h"
#include "ai/live_sign_in.h"
#include "login/state.h"
#include "platform/core/app.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

namespace zonte::ai {

namespace asio = boost::asio;

// An absent problem means that nothing is configured yet. A given one is placed in the sentence:
// "bad key" becomes "ai.json: bad key. Fix it, then restart Zonte".
std::string live_setup_error_text(const std::optional<std::string>& problem) {
  if (!problem) return "Add the Google Cloud project (ai.json)";
  return "ai.json: " + *problem + ". Fix it, then restart Zonte";
}

// Sorts errors by what the user can do: try again, or ask the IT contact. Kinds not listed,
// including the Azure ones that reach the inner default, leave the switch and get the general
// ai_error_text.
std::string live_start_error_text(const AiError& error) {
  using K = AiError::Kind;
  switch (error.kind) {
    case K::LiveRefused:
    case K::Answered:
    case K::Timeout:
    case K::Unreachable: return "Google could not take the meeting right now. Try Start again.";
    case K::VertexAccess:
    case K::ModelNotServed:
    case K::LiveModelNotServed: return "Your company's Google setup does not let Zonte use AI. Ask your IT contact.";
    case K::Azure:
      switch (error.azure.kind) {
        case AzureError::Kind::NoAccess:
        case AzureError::Kind::DeploymentMissing:
        case AzureError::Kind::NoVoiceService:
          return "Your company's Azure setup does not let Zonte use AI. Ask your IT contact.";
        case AzureError::Kind::Answered:
        case AzureError::Kind::LiveRefused: return "Azure could not take the meeting right now. Try Start again.";
        default: break;
      }
      break;
    default: break;
  }
  return ai_error_text(error);
}

namespace {

// Accepts one leg, or two that differ; none, three or a repeated leg is turned down. open_all_legs
// depends on this, as it reads legs[1] whenever the count is not 1.
bool valid_sides(const StartRequest& req) {
  if (req.legs.size() == 1) return true;
  return req.legs.size() == 2 && req.legs[0].leg != req.legs[1].leg;
}

using Opened = std::expected<LiveSocket, AiError>;

// Both sides at once; an early failure of one does not cut the other's opening short.
asio::awaitable<std::vector<Opened>> open_all_legs(std::shared_ptr<const LiveEnv> env,
                                                   const LiveProviderSettings& provider,
                                                   const std::vector<LegRequest>& legs) {
  using namespace asio::experimental::awaitable_operators;
  // Each opening gets a strand of its own, since a connection lives on one strand. The lambda
  // captures by reference, so it has to stay alive in this frame until the awaits below are done.
  auto open = [&](const std::string& lang) -> asio::awaitable<Opened> {
    co_return co_await asio::co_spawn(asio::make_strand(env->app->runtime()),
                                      open_provider_session(*env, provider, lang), asio::use_awaitable);
  };
  std::vector<Opened> out;
  if (legs.size() == 1) {
    out.push_back(co_await open(legs[0].lang));
  } else {
    // The && operator cancels the other side only when one throws. A failed opening is returned as
    // a value, so both run to their end, and the results keep the order of the legs.
    auto [first, second] = co_await (open(legs[0].lang) && open(legs[1].lang));
    out.push_back(std::move(first));
    out.push_back(std::move(second));
  }
  co_return out;
}

asio::awaitable<std::expected<LiveHandle, AiError>> start_live_session(App& app, std::shared_ptr<const LiveEnv> env,
                                                                      LiveProviderSettings provider,
                                                                      const StartRequest& request) {
  if (!valid_sides(request)) co_return std::unexpected(AiError::message(std::string(kLiveSidesText)));
  // A fresh token first, so a missing sign-in is answered before any connection is tried.
  auto token = co_await env->tokens.get(true);
  if (!token) {
    co_return std::unexpected(provider.kind == LiveProviderKind::Azure ? azure_token_error(token.error())
                                                                       : AiError::from_access(token.error()));
  }
  auto opened = co_await open_all_legs(env, provider, request.legs);
  std::vector<LiveSocket> sessions;
  for (auto& leg : opened) {
    // The first failure is the one answered; the sessions that did open close as they drop.
    if (!leg) co_return std::unexpected(std::move(leg.error()));
    sessions.push_back(std::move(*leg));
  }
  std::vector<LiveLeg> codes;
  for (const auto& leg : request.legs) codes.push_back(leg.leg);
  auto [handle, ends] = new_live_handle(app.runtime().get_executor(), codes);
  // The sinks go to the owner and outlive this coroutine, so they hold the app's address and the
  // app has to outlive the owner.
  App* handle_app = &app;
  LiveSinks sinks{[handle_app](const LiveEvent& event) { emit_live_event(*handle_app, event); },
                  [](std::string line) { live_log_line(line); }};
  spawn_live_owner(std::move(env), std::move(provider), request.legs, std::move(sinks), std::move(ends),
                   std::move(sessions));
  handle.stop_action = follow_sign_in(app.state<login::LoginState>(), handle.control);
  co_return std::move(handle);
}

}  // namespace

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_live_start(App& app, nlohmann::json req,
                                                                                LiveOptions options) {
  auto request = start_request_from_json(req);
  if (!request) co_return std::unexpected(start_argument_failure(request.error()));
  // A setup problem is answered before the lock: a running session keeps running.
  auto vendor = setup::ai_setup(app);
  if (!vendor) co_return std::unexpected(live_setup_error_text(vendor.error().message));

  auto env = std::make_shared<LiveEnv>();
  env->app = &app;
  env->tokens = options.tokens ? std::move(*options.tokens) : sign_in_tokens(app);
  env->net = live_net_with_test_network(app, std::move(options.net));

  // Lives outside the lambda because replace_live_session passes on only a string, while the log
  // line wants the full error. It stays empty when the start fails without the lambda having set
  // it, and the log then uses the returned text.
  std::optional<AiError> failure;
  auto& live = app.state<setup::AiState>().live;
  auto started = co_await replace_live_session(
      live, [&]() -> boost::asio::awaitable<std::expected<LiveHandle, std::string>> {
        LiveProviderSettings provider;
        if (std::holds_alternative<setup::ZonteVendor>(*vendor)) {
          failure = hosted_account_ai_error();
        } else if (auto* azure = std::get_if<setup::AzureVendor>(&*vendor)) {
          // The provider is still filled in after this failure, but the check below keeps it from
          // being used.
          if (!azure->voice_endpoint) failure = AiError::from_setup(std::string(kNoVoiceEndpoint));
          provider.kind = LiveProviderKind::Azure;
          provider.azure = *azure;
        } else {
          provider.kind = LiveProviderKind::Google;
          provider.project = std::get<setup::GoogleVendor>(*vendor).project;
        }
        if (!failure) {
          auto handle = co_await start_live_session(app, env, std::move(provider), *request);
          if (handle) co_return std::move(*handle);
          failure = std::move(handle.error());
        }
        co_return std::unexpected(live_start_error_text(*failure));
      });
  if (!started) {
    live_log_line("start failed: " + (failure ? ai_error_text(*failure) : started.error()));
    co_return std::unexpected(std::move(started.error()));
  }
  co_return nlohmann::json(nullptr);
}

}  // namespace zonte::ai
