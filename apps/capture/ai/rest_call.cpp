/*
 * Supplies the steps a provider call is put together from: a token source, a token wait bounded by
 * the call's clock, one JSON POST and a pause. Failures come back as values, so the caller can
 * decide on a retry or a user text. The wait for a token and the token request are separate tasks
 * joined by a channel, which lets the call give up while the request goes on.
 */
#include "ai/rest_call.h"

#include "login/access_faces.h"
#include "oauth/http_client.h"
#include "platform/core/test_network.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte::ai {

namespace asio = boost::asio;

TokenSource sign_in_tokens(App& app) {
  // With a test token set, the same grant is returned even when a refresh is forced, and reports
  // of a refusal are dropped.
  if (const TestNetwork* net = test_network(app); net != nullptr && net->ai_token) {
    AccessGrant grant{*net->ai_token, "test@127.0.0.1", 1};
    return TokenSource{[grant](bool) -> asio::awaitable<TokenResult> { co_return grant; },
                       [](AccessGrant, std::string) -> asio::awaitable<void> { co_return; }};
  }
  // The callbacks keep a plain pointer, so the App must outlive the token source and any token
  // request still running.
  App* handle = &app;
  return TokenSource{
      [handle](bool force) -> asio::awaitable<TokenResult> { co_return co_await login::ai_access_token(*handle, force); },
      [handle](AccessGrant grant, std::string reason) -> asio::awaitable<void> {
        co_await login::report_access_refused(*handle, grant, std::move(reason));
      }};
}

asio::awaitable<std::expected<PostAnswer, PostFailure>> post_json(http::Client& client, const std::string& url,
                                                                  const std::string& token, const std::string& body,
                                                                  std::chrono::nanoseconds timeout) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"authorization", "Bearer " + token}, {"content-type", "application/json"}};
  request.body = body;
  request.timeout = timeout;
  http::Result result = co_await client.send(std::move(request));
  // Only a missing answer is a failure here. A status such as 401 or 503 is returned as an answer
  // for the caller to judge.
  if (!result) co_return std::unexpected(PostFailure{result.error().kind == http::Failure::Kind::timed_out});
  co_return PostAnswer{result->status, oauth::decode_answer_text(result->content_type(), result->body)};
}

asio::awaitable<void> wait_before_retry(std::chrono::nanoseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  // as_tuple delivers a cancelled wait as a value instead of an exception, so the pause then
  // simply ends early.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<std::optional<TokenResult>> token_within(const TokenSource& tokens, bool force,
                                                         const CallClock& clock) {
  using namespace asio::experimental::awaitable_operators;
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, TokenResult)>;
  if (clock.used_up()) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  // Room for one result lets try_send store it even when nobody is receiving. The channel is
  // shared, so it stays valid after this function has given up.
  auto done = std::make_shared<Channel>(executor, 1);
  // The task owns a copy of the token function and is detached, so it refers to nothing in this
  // frame and can finish after the deadline.
  asio::co_spawn(
      executor,
      [get = tokens.get, force, done]() -> asio::awaitable<void> {
        TokenResult result = co_await get(force);
        done->try_send(boost::system::error_code{}, std::move(result));
      },
      asio::detached);
  asio::steady_timer timer(executor, clock.remaining());
  // The first of the two to complete wins and the other wait is cancelled; index 0 is the channel.
  // Cancelling the receive does not touch the token task.
  auto first = co_await (done->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                         timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() != 0) co_return std::nullopt;
  auto [ec, result] = std::move(std::get<0>(first));
  if (ec) co_return std::nullopt;
  co_return std::move(result);
}

}  // namespace zonte::ai
