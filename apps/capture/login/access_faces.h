#pragma once
// The token faces as the AI code and meeting storage sync call them. There is one token
// implementation (login/access.h); these only rename its answers into the shapes those callers
// work with.

#include "login/access.h"
#include "login/access_types.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace zonte {
class App;
}

namespace zonte::login {

// The access error of the AI purpose as the AI requests and live sessions see it.
struct AiAccessError {
  enum class Kind { DirectModeOff, NotSignedIn, SignInAgain, TokenServiceUnreachable };
  Kind kind = Kind::NotSignedIn;
  std::string detail;  // TokenServiceUnreachable: the token service's text (never shown)
  bool operator==(const AiAccessError&) const = default;
};

AiAccessError ai_access_error(const SignInProblem& problem);

// The AI getter: a grant, or NotSignedIn, SignInAgain or TokenServiceUnreachable.
boost::asio::awaitable<std::expected<AccessGrant, AiAccessError>> ai_access_token(App& app, bool force);

// A refused grant reported by the AI code: the same as mark_sign_in_again.
boost::asio::awaitable<void> report_access_refused(App& app, const AccessGrant& grant, std::string reason);

// The failure value meeting storage sync and the live start are written against.
struct AccessFailure {
  enum class Kind { NotSignedIn, NotMicrosoft, TokenRefused, TokenUnavailable, ProviderFailure };
  Kind kind = Kind::NotSignedIn;
  std::string text;               // TokenRefused, TokenUnavailable
  AiAccessError provider_failure;  // ProviderFailure
  bool operator==(const AccessFailure&) const = default;
};

AccessFailure access_failure(const AccessError& error);

}  // namespace zonte::login
