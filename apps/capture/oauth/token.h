#pragma once
// The token endpoint: the code exchange and refresh forms, the POST, and the one reader of its
// replies, so every caller sees the same `TokenReply` and the same three kinds of `TokenError`.

#include "oauth/client.h"
#include "oauth/form.h"
#include "oauth/http_client.h"
#include "oauth/provider.h"
#include "platform/core/blocking_pool.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::oauth {

struct TokenReply {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::int64_t lifetime = 3600;  // seconds
};

struct TokenError {
  enum class Kind { Refused, ClientRejected, Other };
  Kind kind;
  std::string text;

  bool operator==(const TokenError&) const = default;
};

using TokenResult = std::expected<TokenReply, TokenError>;

// "client_id", then "client_secret" when the client has one, in front of `pairs`.
FormPairs add_client_credentials(const OAuthClient& client, FormPairs pairs);

FormPairs exchange_form(const OAuthClient& client, std::string_view code, std::string_view redirect_uri,
                        std::string_view verifier);
FormPairs refresh_form(const OAuthProvider& provider, const OAuthClient& client, std::string_view refresh_token);

TokenResult parse_token_response(long status, std::string_view body);

// Blocking forms, for threads of their own (the browser sign-in, the connect flow).
TokenResult post_token_form_blocking(const HttpClient& http, const OAuthProvider& provider, const FormPairs& form);
TokenResult exchange_code_blocking(const HttpClient& http, const OAuthProvider& provider, const OAuthClient& client,
                                   std::string_view code, std::string_view redirect_uri, std::string_view verifier);
TokenResult refresh_access_blocking(const HttpClient& http, const OAuthProvider& provider, const OAuthClient& client,
                                    std::string_view refresh_token);

// Awaitable forms for tasks of the async runtime: the request runs on the blocking pool and the
// task resumes on its own executor.
boost::asio::awaitable<TokenResult> post_token_form(const HttpClient& http, OAuthProvider provider, FormPairs form,
                                                    BlockingPool& blocking);
boost::asio::awaitable<TokenResult> exchange_code(const HttpClient& http, OAuthProvider provider,
                                                  OAuthClient client, std::string code, std::string redirect_uri,
                                                  std::string verifier, BlockingPool& blocking);
boost::asio::awaitable<TokenResult> refresh_access(const HttpClient& http, OAuthProvider provider,
                                                   OAuthClient client, std::string refresh_token,
                                                   BlockingPool& blocking);

}  // namespace zonte::oauth
