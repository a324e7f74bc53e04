#include "login/load.h"

#include "login/login_config.h"
#include "login/state.h"
#include "login/saved_sign_in.h"
#include "platform/core/app.h"
#include "platform/core/folders.h"
#include "setup/oauth_clients.h"

namespace zonte::login {
namespace {

std::optional<SignInConfig> sign_in_config_of(const LoginConfig& config) {
  if (const auto* ready = std::get_if<LoginReady>(&config)) {
    return SignInConfig{ready->directory, ready->client, ready->oauth, ready->provider};
  }
  return std::nullopt;
}

}  // namespace

void start_login_load(App& app) {
  auto& state = app.state<LoginState>();
  (void)load_login(app, std::unique_lock(state.data_mutex));
}

std::expected<void, std::string> load_login(App& app, std::unique_lock<std::mutex> held) {
  auto& state = app.state<LoginState>();
  std::optional<std::filesystem::path> folder = app_data_folder(app);
  std::optional<std::string> clients = setup::read_oauth_clients(folder);
  LoginConfig config = load_login_config(folder, clients, state.origins());

  LoginData& data = state.data;
  data.setup = setup_status_of(config);
  data.config = sign_in_config_of(config);
  ++data.generation;
  data.id_token.reset();
  data.clear_cached_tokens();
  data.last_error.reset();
  data.set_status(data.config ? SignInStatus::loading : SignInStatus::unavailable);
  const bool configured = data.config.has_value();
  held.unlock();

  // Said before the load thread exists: a quick load would otherwise be reported twice and
  // "loading" never.
  emit_login_status(app);

  std::expected<void, std::string> outcome;
  if (configured) {
    auto started = state.start_thread("login-load", [&app] { login_load_thread(app); });
    if (!started) {
      // Nothing would ever move the status on from loading: say what happened instead.
      std::string text = std::string(kSpawnLoadFailed) + ": " + started.error();
      {
        std::lock_guard lock(state.data_mutex);
        if (state.data.status == SignInStatus::loading) {
          state.data.set_status(SignInStatus::signedOut);
          state.data.last_error = text;
        }
      }
      emit_login_status(app);
      outcome = std::unexpected(std::move(text));
    }
  }
  return outcome;
}

void login_load_thread(App& app) {
  auto& state = app.state<LoginState>();
  SignInConfig config;
  {
    std::lock_guard lock(state.data_mutex);
    if (!state.data.config) return;
    config = *state.data.config;
  }
  auto read = read_saved_sign_in(state.store(), config.provider);
  // The refresh token stays in the store only; the token refresh reads it there when it needs it.
  if (read && read->has_value()) clear_secret((*read)->login.refresh_token);
  // A sign-in saved under another domain or tenant than the setup now names is not restored.
  std::optional<std::string> mismatch;
  if (read && read->has_value()) mismatch = saved_directory_mismatch(config, **read);
  {
    std::lock_guard lock(state.data_mutex);
    if (state.data.status == SignInStatus::loading) {
      if (!read) {
        state.data.set_status(SignInStatus::signedOut);
        state.data.last_error = read.error();
      } else if (!read->has_value()) {
        state.data.set_status(SignInStatus::signedOut);
        state.data.last_error.reset();
      } else if (mismatch) {
        state.data.set_status(SignInStatus::signedOut);
        state.data.last_error = *mismatch;
      } else {
        StoredLogin& saved = (*read)->login;
        state.data.set_signed_in(saved.name, saved.email);
        state.data.last_error.reset();
      }
    }
  }
  emit_login_status(app);
}

}  // namespace zonte::login
