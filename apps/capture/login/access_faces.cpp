/*
 * Translates the results of login/access.h, case by case and without state of its own. Token calls
 * pass through to provider_access_token and mark_sign_in_again, and an AccessError of kind SignIn
 * is translated twice, first by ai_access_error and then as the nested part of an AccessFailure.
 */
#include "login/access_faces.h"

namespace zonte::login {

AiAccessError ai_access_error(const SignInProblem& problem) {
  switch (problem.kind) {
    case SignInProblem::Kind::NotSignedIn: return {AiAccessError::Kind::NotSignedIn, {}};
    case SignInProblem::Kind::SignInAgain: return {AiAccessError::Kind::SignInAgain, {}};
    case SignInProblem::Kind::Message: return {AiAccessError::Kind::TokenServiceUnreachable, problem.text};
  }
  // Reached only by a value outside the enumerators; the default result reads as NotSignedIn.
  return {};
}

boost::asio::awaitable<std::expected<AccessGrant, AiAccessError>> ai_access_token(App& app, bool force) {
  auto grant = co_await provider_access_token(app, force);
  if (!grant) co_return std::unexpected(ai_access_error(grant.error()));
  co_return std::move(*grant);
}

boost::asio::awaitable<void> report_access_refused(App& app, const AccessGrant& grant, std::string reason) {
  co_await mark_sign_in_again(app, grant.account, grant.generation, std::move(reason));
}

AccessFailure access_failure(const AccessError& error) {
  switch (error.kind) {
    case AccessError::Kind::NotSignedIn: return {AccessFailure::Kind::NotSignedIn, {}, {}};
    case AccessError::Kind::NotMicrosoft: return {AccessFailure::Kind::NotMicrosoft, {}, {}};
    // Declined and Failed stay apart because the first is a definite refusal and the second may
    // pass on a later try.
    case AccessError::Kind::Declined: return {AccessFailure::Kind::TokenRefused, error.text, {}};
    case AccessError::Kind::Failed: return {AccessFailure::Kind::TokenUnavailable, error.text, {}};
    case AccessError::Kind::SignIn:
      return {AccessFailure::Kind::ProviderFailure, {}, ai_access_error(error.problem)};
  }
  return {};
}

}  // namespace zonte::login
