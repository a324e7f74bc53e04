/*
 * Gives a token refresh its view of the sign-in and takes its results back. login_snapshot hands
 * out the email and generation, which the caller later passes to store_refreshed_token or
 * save_refreshed_login, so that a late result can be recognised and dropped. The shared LoginData
 * is touched under data_mutex, while status events and the saved sign-in's write come after that
 * lock is released.
 */
#include "login/token_ops.h"

#include "login/commands.h"
#include "login/saved_sign_in.h"
#include "platform/core/app.h"
#include "platform/core/seal.h"

namespace zonte::login {
namespace {

// The purpose's numeric value is the index into LoginData::cached, so the enum and that container
// must stay in step.
std::size_t slot_of(TokenPurpose purpose) { return static_cast<std::size_t>(purpose); }

bool signed_in_as(const LoginData& data, std::string_view email) {
  return data.status == SignInStatus::signedIn && data.email == email;
}

}  // namespace

std::expected<LoginSnapshot, NoSnapshot> login_snapshot(App& app, TokenPurpose purpose) {
  auto& state = app.state<LoginState>();
  std::lock_guard lock(state.data_mutex);
  LoginData& data = state.data;
  // Without a signed-in account the cached tokens of every purpose are dropped, not just the one
  // asked for.
  if (data.status != SignInStatus::signedIn) {
    data.clear_cached_tokens();
    return std::unexpected(NoSnapshot{data.status == SignInStatus::needsSignIn});
  }
  LoginSnapshot snapshot{data.email, data.generation, data.cached[slot_of(purpose)]};
  // A token cached for another account is never handed out. The snapshot loses its copy and the
  // shared cache is emptied, but the call still succeeds, with no cached token.
  if (snapshot.cached && snapshot.cached->account != snapshot.email) {
    snapshot.cached.reset();
    data.clear_cached_tokens();
  }
  return snapshot;
}

void clear_cached_tokens(App& app) {
  auto& state = app.state<LoginState>();
  std::lock_guard lock(state.data_mutex);
  state.data.clear_cached_tokens();
}

bool provider_is_microsoft(App& app) {
  auto& state = app.state<LoginState>();
  std::lock_guard lock(state.data_mutex);
  // Without a configuration the answer is false, the same as for another provider.
  return state.data.config && state.data.config->provider == oauth::IdentityProvider::microsoft;
}

bool store_refreshed_token(App& app, std::string_view email, std::uint64_t generation, TokenPurpose purpose,
                           CachedToken token) {
  auto& state = app.state<LoginState>();
  bool cleared_error = false;
  {
    std::lock_guard lock(state.data_mutex);
    LoginData& data = state.data;
    // The email alone does not suffice: the same account may have signed in again meanwhile, which
    // the generation shows.
    if (!signed_in_as(data, email) || data.generation != generation) {
      clear_secret(token.token);
      return false;
    }
    data.cached[slot_of(purpose)] = std::move(token);
    // Only a Provider token clears the last error; success for another purpose leaves it standing.
    if (purpose == TokenPurpose::Provider) {
      cleared_error = data.last_error.has_value();
      data.last_error.reset();
    }
  }
  // Sent after the block, so data_mutex is not held during the call, and only when an error was
  // really removed.
  if (cleared_error) emit_login_status(app);
  return true;
}

void record_last_error(App& app, std::string_view email, std::string text) {
  auto& state = app.state<LoginState>();
  {
    std::lock_guard lock(state.data_mutex);
    // An error that belongs to an account no longer signed in is dropped without a status event.
    if (!signed_in_as(state.data, email)) return;
    state.data.last_error = std::move(text);
  }
  emit_login_status(app);
}

std::expected<SignedInAccount, std::string> refreshed_account(App& app, const IdTokenClaims& claims) {
  auto& state = app.state<LoginState>();
  std::optional<SignInConfig> config;
  {
    std::lock_guard lock(state.data_mutex);
    // A copy, so that the domain check below runs without the lock.
    config = state.data.config;
  }
  if (!config) return std::unexpected(std::string(kImportSetupFirst));
  return check_sign_in_domain(AccountRule{config->provider, config->directory}, claims);
}

std::expected<void, std::string> save_refreshed_login(App& app, std::string_view email, std::uint64_t generation,
                                                      std::string refresh_token) {
  auto& state = app.state<LoginState>();
  // Held until the function returns, so two calls cannot write the saved sign-in at once. It is
  // taken before data_mutex; code that needs both must keep this order to avoid a deadlock.
  std::lock_guard save(state.save_lock);
  std::string name;
  std::optional<SignInConfig> config;
  {
    std::lock_guard lock(state.data_mutex);
    // A stale result counts as success: nothing is written and the caller sees no error.
    if (!signed_in_as(state.data, email) || state.data.generation != generation) {
      clear_secret(refresh_token);
      return {};
    }
    name = state.data.name;
    config = state.data.config;
  }
  if (!config) {
    clear_secret(refresh_token);
    return std::unexpected(std::string(kImportSetupFirst));
  }
  // The directory goes along, as the browser sign-in writes it, so that a restart still checks
  // the saved sign-in against the setup it was made under.
  StoredLogin login{std::string(email), std::move(name), std::move(refresh_token)};
  auto written = save_saved_sign_in(state.store(), config->provider, login, config->directory);
  // The token was moved into login, so that is the string to clear, whether or not the write
  // succeeded.
  clear_secret(login.refresh_token);
  return written;
}

}  // namespace zonte::login
