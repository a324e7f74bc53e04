/*
 * Starts, cancels and undoes a sign-in by changing the status in the App's LoginState and leaving
 * the slow work to threads. Status changes are made under data_mutex, which is released before
 * emit_login_status runs. Signing out takes effect in memory at once; the saved entry is deleted
 * later under save_lock, with a counter check that spares a newer sign-in.
 */
#include "login/commands.h"

#include "login/sign_in.h"
#include "login/state.h"
#include "platform/core/app.h"

namespace zonte::login {

nlohmann::json login_status_get(App& app) {
  auto& state = app.state<LoginState>();
  std::lock_guard lock(state.data_mutex);
  return login_status_view(state.data);
}

std::expected<nlohmann::json, std::string> login_sign_in(App& app) {
  auto& state = app.state<LoginState>();
  SignInConfig config;
  {
    std::lock_guard lock(state.data_mutex);
    if (!state.data.config) return std::unexpected(std::string(kImportSetupFirst));
    switch (state.data.status) {
      case SignInStatus::unavailable: return std::unexpected(std::string(kUnsupported));
      case SignInStatus::loading: return std::unexpected(std::string(kStillReading));
      case SignInStatus::signingIn: return std::unexpected(std::string(kAlreadyRunning));
      case SignInStatus::signedIn: return std::unexpected(std::string(kAlreadySignedIn));
      case SignInStatus::signedOut:
      case SignInStatus::needsSignIn: break;
    }
    config = *state.data.config;
    // Set under the same lock as the switch above, so of two calls at once the second finds
    // signingIn and is refused.
    state.data.set_status(SignInStatus::signingIn);
    state.data.last_error.reset();
    // Clears a cancel left from earlier, such as a sign-out during loading, and must come before
    // the run starts.
    state.cancel = false;
  }
  emit_login_status(app);
  auto started = spawn_sign_in(app, std::move(config));
  if (!started) {
    // No run will ever end this sign-in: end it here, as a failed run would.
    std::string text = std::string(kSpawnSignInFailed) + ": " + started.error();
    {
      std::lock_guard lock(state.data_mutex);
      // The lock was free during the spawn, so only a sign-in still marked as running is ended.
      if (state.data.status == SignInStatus::signingIn) apply_sign_in_result(state.data, std::unexpected(text));
    }
    emit_login_status(app);
    return std::unexpected(std::move(text));
  }
  return nullptr;
}

nlohmann::json login_cancel(App& app) {
  app.state<LoginState>().cancel = true;
  return nullptr;
}

std::expected<nlohmann::json, std::string> login_sign_out(App& app) {
  auto& state = app.state<LoginState>();
  std::optional<oauth::IdentityProvider> provider;
  std::uint64_t noted = 0;
  {
    std::lock_guard lock(state.data_mutex);
    switch (state.data.status) {
      case SignInStatus::unavailable:
      case SignInStatus::loading:
      case SignInStatus::signingIn:
        // With nothing signed in yet, signing out is just a cancel: status, saved entry and
        // pending_forgets stay as they are.
        state.cancel = true;
        return nullptr;
      case SignInStatus::signedOut:
      case SignInStatus::signedIn:
      case SignInStatus::needsSignIn: break;
    }
    state.data.set_status(SignInStatus::signedOut);
    state.data.id_token.reset();
    state.data.last_error.reset();
    // Each increment needs one release_pending_forget: at the end of forget_saved_sign_in, or
    // below if the thread does not start.
    ++state.data.pending_forgets;
    if (state.data.config) {
      provider = state.data.config->provider;
      // Read in the same locked step as the sign-out. If it is 3 here and a new sign-in makes it
      // 4, the forget thread sees the difference and deletes nothing.
      noted = state.data.saved_sign_in_counter(*provider);
    }
  }
  emit_login_status(app);
  auto started = state.start_thread("login-forget", [&app, provider, noted] { login_forget_thread(app, provider, noted); });
  if (!started) {
    std::lock_guard lock(state.data_mutex);
    state.data.release_pending_forget();
    return std::unexpected(started.error());
  }
  return nullptr;
}

std::expected<void, std::string> forget_saved_sign_in(LoginState& state,
                                                      std::optional<oauth::IdentityProvider> provider,
                                                      std::uint64_t noted_count) {
  std::expected<void, std::string> outcome;
  {
    // Held across both the comparison and the deletion, so no save that takes this lock can slip
    // in between.
    std::lock_guard save(state.save_lock);
    if (!provider) {
      outcome = std::unexpected(std::string(kImportSetupFirst));
    } else {
      bool moved_on;
      {
        std::lock_guard lock(state.data_mutex);
        moved_on = state.data.saved_sign_in_counter(*provider) != noted_count;
      }
      // When the counter has moved on, outcome keeps its default, which is success.
      if (!moved_on) {
        SignInStore& store = state.store();
        if (!store.ready()) outcome = std::unexpected(std::string(kStoreNotReady));
        else outcome = delete_store_entry(store.folder(), kStoreService, store_account(*provider));
      }
    }
  }
  std::lock_guard lock(state.data_mutex);
  state.data.release_pending_forget();
  return outcome;
}

// Success emits nothing, as the sign-out was already announced; a failure changes last_error but
// not the status.
void login_forget_thread(App& app, std::optional<oauth::IdentityProvider> provider, std::uint64_t noted_count) {
  auto& state = app.state<LoginState>();
  auto forgotten = forget_saved_sign_in(state, provider, noted_count);
  if (forgotten) return;
  {
    std::lock_guard lock(state.data_mutex);
    state.data.last_error = forgotten.error();
  }
  emit_login_status(app);
}

}  // namespace zonte::login
