/*
 * Trades an authorization code or a refresh token for an access token at the provider's token
 * endpoint. Both routes build a form, post it through post_token_form_blocking and let
 * parse_token_response sort the answer into a reply or one of three kinds of error. The awaitable
 * versions do the same work on the blocking pool, so the caller's executor is not held up by the
 * HTTP call.
 */
#include "oauth/token.h"

#include "platform/core/json_strict.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <limits>

namespace zonte::oauth {
namespace {

std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\v' || text.back() == '\f')) {
    text.pop_back();
  }
  return text;
}

// Gives an empty string for a missing member, a member of another type or a reply that is no
// object, so an error answer such as `[]` still ends in a plain message.
std::string text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike text_member, it keeps an absent member apart from an empty one.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// Seconds until the access token expires. The parser stores 3599 as unsigned and -5 as signed:
// both come back unchanged. A missing value, a string, a fraction or a number beyond the int64
// range gives 3600.
std::int64_t lifetime_of(const nlohmann::json& object) {
  auto it = object.find("expires_in");
  if (it == object.end()) return 3600;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return 3600;
}

}  // namespace

FormPairs add_client_credentials(const OAuthClient& client, FormPairs pairs) {
  FormPairs out{{"client_id", client.client_id}};
  // A client without a secret sends no `client_secret` pair at all, rather than an empty one.
  if (client.client_secret) out.emplace_back("client_secret", *client.client_secret);
  out.insert(out.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
  return out;
}

// `redirect_uri` must equal the one in the authorization URL, and `verifier` must be the one whose
// challenge was sent there; otherwise the provider refuses the code.
FormPairs exchange_form(const OAuthClient& client, std::string_view code, std::string_view redirect_uri,
                        std::string_view verifier) {
  return add_client_credentials(client, {{"code", std::string(code)},
                                         {"redirect_uri", std::string(redirect_uri)},
                                         {"grant_type", "authorization_code"},
                                         {"code_verifier", std::string(verifier)}});
}

FormPairs refresh_form(const OAuthProvider& provider, const OAuthClient& client, std::string_view refresh_token) {
  FormPairs pairs{{"refresh_token", std::string(refresh_token)}, {"grant_type", "refresh_token"}};
  // Set for Microsoft, where it repeats the sign-in scope; Google's builders leave it empty.
  if (provider.refresh_scope) pairs.emplace_back("scope", *provider.refresh_scope);
  return add_client_credentials(client, std::move(pairs));
}

TokenResult parse_token_response(long status, std::string_view body) {
  nlohmann::json reply;
  try {
    // Parsing comes before the status check, so an HTML error page from a proxy is reported as
    // "not json" with its status.
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(TokenError{TokenError::Kind::Other, "token: " + std::to_string(status) + ", not json: " + json_error_text(e)});
  }
  // Only 200 counts as success; another 2xx status falls through to the error branches. The access
  // token is required, the other members are optional.
  if (status == 200) {
    if (!reply.is_object() || !reply.contains("access_token") || !reply["access_token"].is_string()) {
      return std::unexpected(TokenError{TokenError::Kind::Other, "token: 200 without access_token"});
    }
    return TokenReply{reply["access_token"].get<std::string>(), optional_text(reply, "refresh_token"),
                      optional_text(reply, "id_token"), lifetime_of(reply)};
  }
  std::string error = text_member(reply, "error");
  std::string description = text_member(reply, "error_description");
  // These codes mean that the user has to sign in again. The message is the provider's description
  // alone and may be empty.
  if (error == "invalid_grant" || error == "login_required" || error == "consent_required" ||
      error == "interaction_required") {
    return std::unexpected(TokenError{TokenError::Kind::Refused, description});
  }
  // Here the client registration is at fault, so a new sign-in with the same client would not
  // help. The code is kept in the message.
  if (error == "invalid_client" || error == "deleted_client" || error == "unauthorized_client") {
    return std::unexpected(TokenError{TokenError::Kind::ClientRejected, trim_end(error + " " + description)});
  }
  // trim_end removes the blanks that empty parts leave: status 500 with neither member gives
  // "token: 500".
  return std::unexpected(
      TokenError{TokenError::Kind::Other, trim_end("token: " + std::to_string(status) + " " + error + " " + description)});
}

TokenResult post_token_form_blocking(const HttpClient& http, const OAuthProvider& provider, const FormPairs& form) {
  std::string body = form_encode(form);
  auto answer = http.post_form(provider.token_url, body);
  // The form holds the code, the verifier or a refresh token: do not leave it in freed memory.
  std::fill(body.begin(), body.end(), '\0');
  // No HTTP answer came at all, so there is no status to report. It shares the kind Other with
  // unreadable replies.
  if (!answer) return std::unexpected(TokenError{TokenError::Kind::Other, "token: " + answer.error()});
  return parse_token_response(answer->status, decode_answer_text(answer->content_type, answer->body));
}

TokenResult exchange_code_blocking(const HttpClient& http, const OAuthProvider& provider, const OAuthClient& client,
                                   std::string_view code, std::string_view redirect_uri, std::string_view verifier) {
  return post_token_form_blocking(http, provider, exchange_form(client, code, redirect_uri, verifier));
}

TokenResult refresh_access_blocking(const HttpClient& http, const OAuthProvider& provider, const OAuthClient& client,
                                    std::string_view refresh_token) {
  return post_token_form_blocking(http, provider, refresh_form(provider, client, refresh_token));
}

// `provider` and `form` are taken by value so that they live in the coroutine frame, where the
// lambda's references stay valid while this is suspended. `http` and `blocking` are plain
// references and must outlive the awaited call.
boost::asio::awaitable<TokenResult> post_token_form(const HttpClient& http, OAuthProvider provider, FormPairs form,
                                                    BlockingPool& blocking) {
  co_return co_await boost::asio::co_spawn(
      blocking, [&]() -> boost::asio::awaitable<TokenResult> { co_return post_token_form_blocking(http, provider, form); },
      boost::asio::use_awaitable);
}

boost::asio::awaitable<TokenResult> exchange_code(const HttpClient& http, OAuthProvider provider,
                                                  OAuthClient client, std::string code, std::string redirect_uri,
                                                  std::string verifier, BlockingPool& blocking) {
  // Not a coroutine itself: the form is built during the call, and post_token_form takes over what
  // it needs, so the parameters may end when this returns.
  return post_token_form(http, std::move(provider), exchange_form(client, code, redirect_uri, verifier), blocking);
}

boost::asio::awaitable<TokenResult> refresh_access(const HttpClient& http, OAuthProvider provider,
                                                   OAuthClient client, std::string refresh_token,
                                                   BlockingPool& blocking) {
  // Built in its own statement because refresh_form reads `provider`, which the next line moves
  // from; the order in which arguments are evaluated is not fixed.
  FormPairs form = refresh_form(provider, client, refresh_token);
  return post_token_form(http, std::move(provider), std::move(form), blocking);
}

}  // namespace zonte::oauth
