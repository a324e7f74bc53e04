#pragma once
// One browser sign-in on the "login-signin" thread: the authorization code with PKCE over a
// loopback redirect, the code exchange, the account check, the sealed save, and the result
// applied to `LoginState` and reported as "login:status".

#include "login/id_token.h"
#include "login/state.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

// The pages the browser tab shows after the redirect.
std::string sign_in_success_page();
std::string sign_in_failure_page();

struct SignInOutcome {
  SignedInAccount account;
  std::string refresh_token;  // a secret: only ever written to the sign-in store
  std::string id_token;
  std::int64_t id_token_expiry = 0;
};

using SignInResult = std::expected<SignInOutcome, std::string>;

// "<Google|Microsoft> sent no <item>".
std::string missing_token_text(oauth::IdentityProvider provider, std::string_view item);

// Starts "login-signin" with a copy of the configuration; fails with the system's text.
std::expected<void, std::string> spawn_sign_in(App& app, SignInConfig config);

void sign_in_thread(App& app, const SignInConfig& config);
SignInResult run_sign_in(App& app, const SignInConfig& config);
void finish_sign_in(App& app, const SignInConfig& config, SignInResult result);
// Saves a successful result under saveLock and applies the result; true when a sign-in was saved.
bool save_new_sign_in(LoginState& state, const SignInConfig& config, SignInResult& result);
void apply_sign_in_result(LoginData& data, const SignInResult& result);

}  // namespace zonte::login
