#pragma once
// The short texts a failed token refresh is shown as: the reason of "sign in again" and the
// refusals of the storage token.

#include "oauth/provider.h"

#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

// The needsSignIn reason for a refused refresh, by the configured provider (none: no
// sign-in configuration).
std::string refresh_error_text(std::optional<oauth::IdentityProvider> provider, std::string_view description);
// The same, reading the configured provider from `LoginState`.
std::string classify_refresh_error(App& app, std::string_view description);

// An "AADSTS" code alone, else the first line cut to 120 characters.
std::string short_error_text(std::string_view text);

// "HTTP <status> <code>" for a refusal of the client's own making (4xx but 408 and 429), or
// nothing when the failure may pass.
std::optional<std::string> classify_token_failure(std::string_view text);

}  // namespace zonte::login
