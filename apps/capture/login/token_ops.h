#pragma once
// The small reads and writes of LoginState that the token path makes. Each takes the data lock
// only for its own short step; every write checks that the same account (and, for tokens and the
// saved refresh token, the same sign-in generation) is still signed in, so a sign-out or a new
// sign-in during a refresh always wins over the refresh's late result.

#include "login/id_token.h"
#include "login/state.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

struct LoginSnapshot {
  std::string email;
  std::uint64_t generation = 0;
  std::optional<CachedToken> cached;  // of the purpose asked for
};

// Nobody signed in; needs_sign_in tells the needsSignIn status apart from the others.
struct NoSnapshot {
  bool needs_sign_in = false;
};

std::expected<LoginSnapshot, NoSnapshot> login_snapshot(App& app, TokenPurpose purpose);
void clear_cached_tokens(App& app);
bool provider_is_microsoft(App& app);
bool store_refreshed_token(App& app, std::string_view email, std::uint64_t generation, TokenPurpose purpose,
                           CachedToken token);
void record_last_error(App& app, std::string_view email, std::string text);
std::expected<SignedInAccount, std::string> refreshed_account(App& app, const IdTokenClaims& claims);
// Blocking: rewrites the configured provider's saved sign-in with the rotated refresh token.
std::expected<void, std::string> save_refreshed_login(App& app, std::string_view email, std::uint64_t generation,
                                                      std::string refresh_token);

}  // namespace zonte::login
