/*
 * Runs one browser sign-in from start to finish and turns its outcome into login state. The thread
 * body first obtains a result, which is either an account with its tokens or an error text, and
 * then hands it on to be saved, applied and announced. A failure at any step travels as that error
 * text, and a failed save replaces a good result with one, so state and status are set from a
 * single value.
 */
#include "login/sign_in.h"

#include "login/saved_sign_in.h"
#include "microsoft/errors.h"
#include "oauth/loopback.h"
#include "oauth/pkce.h"
#include "oauth/token.h"
#include "platform/core/app.h"
#include "platform/core/test_network.h"

namespace zonte::login {
namespace {

using namespace std::chrono_literals;

constexpr auto kExchangeTimeout = 20s;

std::string answer_page(std::string_view message) {
  return std::string("<!doctype html><meta charset=utf-8><title>Zonte</title><body style=\"font:15px "
                     "-apple-system,sans-serif;padding:40px\">") +
         std::string(message) + "</body>";
}

// Builds the text shown when the code exchange fails. A refusal with the text "Bad Request" gives
// "Google refused the code: Bad Request", and one without text drops the colon; the remaining kind
// passes its own text through.
std::string exchange_failure_text(oauth::IdentityProvider provider, const oauth::TokenError& error) {
  switch (error.kind) {
    case oauth::TokenError::Kind::Refused: {
      std::string text = provider == oauth::IdentityProvider::microsoft
                             ? microsoft::shorten_microsoft_error(error.text)
                             : error.text;
      std::string head = std::string(oauth::display_name(provider)) + " refused the code";
      return text.empty() ? head : head + ": " + text;
    }
    case oauth::TokenError::Kind::ClientRejected: {
      std::string text = provider == oauth::IdentityProvider::microsoft
                             ? microsoft::shorten_microsoft_error(error.text)
                             : error.text;
      return "the OAuth client was rejected: " + text;
    }
    case oauth::TokenError::Kind::Other:
      break;
  }
  return error.text;
}

}  // namespace

std::string sign_in_success_page() {
  return answer_page("You're signed in to Zonte. You can close this tab and go back to Zonte.");
}

std::string sign_in_failure_page() { return answer_page("Zonte was not signed in. You can close this tab."); }

std::string missing_token_text(oauth::IdentityProvider provider, std::string_view item) {
  return std::string(oauth::display_name(provider)) + " sent no " + std::string(item);
}

std::expected<void, std::string> spawn_sign_in(App& app, SignInConfig config) {
  // The closure owns its copy of the configuration but only refers to `app`, which therefore has
  // to outlive the thread.
  return app.state<LoginState>().start_thread(
      "login-signin", [&app, config = std::move(config)] { sign_in_thread(app, config); });
}

void sign_in_thread(App& app, const SignInConfig& config) { finish_sign_in(app, config, run_sign_in(app, config)); }

SignInResult run_sign_in(App& app, const SignInConfig& config) {
  auto& state = app.state<LoginState>();
  // Bound before the URL is built, because the redirect address contains the port the listener
  // got.
  auto listener = oauth::bind_loopback(sign_in_success_page(), sign_in_failure_page());
  if (!listener) return std::unexpected(listener.error());
  const std::string redirect_uri = oauth::loopback_redirect_uri(listener->port().value_or(0));
  // Only the challenge derived from the verifier goes into the URL; the verifier itself stays here
  // until the exchange. The state value goes out in the URL and is handed to the wait for
  // comparison with the redirect.
  oauth::PkcePair pkce = oauth::new_pkce_pair();
  const std::string url =
      oauth::authorization_url(config.oauth, config.client.client_id, redirect_uri, oauth::pkce_challenge(pkce.verifier),
                               pkce.state);
  if (auto failed = app.open_url(url)) return std::unexpected("browser: " + *failed);

  // Blocks this thread until the redirect arrives, `state.cancel` ends the wait, or the
  // `browser_wait` limit counted from now runs out.
  auto code = oauth::wait_for_redirect(*listener, pkce.state, state.cancel,
                                       std::chrono::steady_clock::now() + state.options().browser_wait);
  if (!code) return std::unexpected(code.error());

  oauth::HttpClient http(with_test_network(app, oauth::HttpClientOptions{kExchangeTimeout, state.options().extra_ca_pem}));
  // The redirect address must be the same string that the authorization URL carried, since OAuth
  // has the provider compare the two.
  auto reply = oauth::exchange_code_blocking(http, config.oauth, config.client, *code, redirect_uri, pkce.verifier);
  // Code and verifier have served their purpose whether or not the exchange worked, so both are
  // cleared before the reply is examined.
  clear_secret(*code);
  clear_secret(pkce.verifier);
  if (!reply) return std::unexpected(exchange_failure_text(config.provider, reply.error()));
  // The sign-in itself makes no use of the access token; it needs the refresh token to save and
  // the ID token to identify the account.
  clear_secret(reply->access_token);
  if (!reply->refresh_token) return std::unexpected(missing_token_text(config.provider, "refresh token"));
  if (!reply->id_token) return std::unexpected(missing_token_text(config.provider, "ID token"));

  auto claims = parse_id_token_claims(*reply->id_token);
  // Unreadable claims and an account outside the configured directory both end up as the error of
  // `account`, so one branch below handles them.
  auto account = claims ? check_sign_in_domain(AccountRule{config.provider, config.directory}, *claims)
                        : std::expected<SignedInAccount, std::string>(std::unexpected(claims.error()));
  if (!account) {
    clear_secret(*reply->refresh_token);
    return std::unexpected(account.error());
  }
  return SignInOutcome{std::move(*account), std::move(*reply->refresh_token), std::move(*reply->id_token),
                       claims->expiry};
}

// Applies a result to the data, which the caller must have locked. The generation rises and cached
// tokens go on failure too, so nothing cached under an earlier sign-in stays in use.
void apply_sign_in_result(LoginData& data, const SignInResult& result) {
  ++data.generation;
  data.clear_cached_tokens();
  if (!result) {
    data.set_status(SignInStatus::signedOut);
    data.id_token.reset();
    // A cancelled run is the user's own choice and leaves no error text behind.
    if (result.error() == "cancelled") data.last_error.reset();
    else data.last_error = result.error();
    return;
  }
  data.set_signed_in(result->account.name, result->account.email);
  data.id_token = IdTokenSlot{result->id_token, result->id_token_expiry};
  data.last_error.reset();
}

bool save_new_sign_in(LoginState& state, const SignInConfig& config, SignInResult& result) {
  // Held across both the store write and the state change, so another holder of `save_lock` cannot
  // come between them. `data_mutex` is taken second and only after the write, which keeps slow
  // storage from blocking readers of the data.
  std::lock_guard save(state.save_lock);
  bool saved = false;
  if (result) {
    StoredLogin login{result->account.email, result->account.name, result->refresh_token};
    auto written = save_saved_sign_in(state.store(), config.provider, login, config.directory);
    clear_secret(login.refresh_token);
    // The other provider's saved sign-in is left alone: importing that provider's setup again
    // reads it back at the next load, which checks its domain or tenant.
    if (written) {
      saved = true;
    } else {
      std::string text = written.error();
      clear_secret(result->refresh_token);
      // Turning the result into a failure makes the steps below sign out with the store's text,
      // and lets the caller see that no token remains.
      result = std::unexpected(std::move(text));
    }
  }
  std::lock_guard lock(state.data_mutex);
  apply_sign_in_result(state.data, result);
  if (saved) ++state.data.saved_sign_in_counter(config.provider);
  return saved;
}

// Takes the result by value because saving may rewrite it. The refresh token is cleared once the
// store has it, and the window is restored only after a successful save, through the UI queue
// since this runs on the sign-in thread.
void finish_sign_in(App& app, const SignInConfig& config, SignInResult result) {
  auto& state = app.state<LoginState>();
  bool saved = save_new_sign_in(state, config, result);
  if (result) clear_secret(result->refresh_token);
  emit_login_status(app);
  if (saved) app.post_to_ui([&app] { app.restore_main(); });
}

}  // namespace zonte::login
