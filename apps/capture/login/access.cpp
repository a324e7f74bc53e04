/*
 * Hands out access tokens from the cache in LoginState or, behind the refresh gate, from a refresh
 * request. A refresh takes a fresh snapshot of the sign-in, reads the saved refresh token, posts
 * it, checks the account in the reply, writes back a rotated refresh token and caches the access
 * token. The snapshot's account and generation go along with the later writes, so a sign-in that
 * changed meanwhile is not overwritten. Provider failures can change the sign-in state, while
 * storage failures are only returned. data_mutex is held for short copies and updates, not across
 * an await.
 */
#include "login/access.h"

#include "login/blocking_call.h"
#include "login/commands.h"
#include "login/id_token.h"
#include "login/token_failure_text.h"
#include "login/token_ops.h"
#include "platform/core/app.h"
#include "platform/core/seal.h"
#include "platform/core/test_network.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <limits>

namespace zonte::login {
namespace {

namespace asio = boost::asio;

// The enumerator's value is the index into the gate's per-purpose arrays, so the enum's numbering
// and the array sizes must change together.
std::size_t slot_of(TokenPurpose purpose) { return static_cast<std::size_t>(purpose); }

// Runs `fn` on the blocking pool; R is an expected with a text error, and a worker that throws
// gives that error.
template <class R, class F>
asio::awaitable<R> blocking_step(App& app, F fn) {
  auto result = co_await blocking_call(app, std::move(fn));
  // There are two layers of error: the outer one means the worker threw, the inner one is the
  // answer of `fn` itself and is passed on untouched below.
  if (!result) co_return R(std::unexpect, "the blocking work ended abnormally: " + result.error());
  co_return std::move(*result);
}

// Saturates instead of overflowing, since the lifetime comes from the server. With now 1000 and
// lifetime 3600 the result is 4600; with now at max - 10 and lifetime 60 it is max.
std::int64_t expiry_after(std::int64_t now, std::int64_t lifetime) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Written as a subtraction from the limit because now + lifetime could itself overflow, which is
  // undefined for signed integers. max - lifetime cannot overflow while lifetime is positive.
  if (lifetime > 0 && now > max - lifetime) return max;
  if (lifetime < 0 && now < min - lifetime) return min;
  return now + lifetime;
}

// What a refresh works against: the second snapshot, the time it started and the token that may
// stand in when it fails for a passing reason.
struct RefreshBasis {
  LoginSnapshot snapshot;
  std::int64_t now = 0;
  std::optional<CachedToken> fallback;

  AccessOutcome fall_back_or(AccessError error) const {
    // The fallback may have less than kCacheMarginSeconds left; it only had to be unexpired when
    // the refresh began.
    if (fallback) return AccessGrant{fallback->token, fallback->account, snapshot.generation};
    return std::unexpected(std::move(error));
  }
};

RefreshBasis basis_of(const LoginState& state, LoginSnapshot snapshot, bool force) {
  RefreshBasis basis{std::move(snapshot), state.unix_now(), std::nullopt};
  // With now at 1000, a cached token expiring at 1120 becomes the fallback and one expiring at
  // 1000 does not. A forced refresh has no fallback, because its caller has no use for the token
  // already cached.
  if (!force && basis.snapshot.cached && basis.snapshot.cached->expires_at > basis.now) {
    basis.fallback = basis.snapshot.cached;
  }
  return basis;
}

AccessError provider_problem(SignInProblem problem) { return AccessError::sign_in(std::move(problem)); }

asio::awaitable<AccessOutcome> refresh_provider(App& app, bool force) {
  // The sign-in may have changed while this caller waited for the gate, so the snapshot taken
  // before the wait is not reused.
  auto second = login_snapshot(app, TokenPurpose::Provider);
  if (!second) {
    co_return std::unexpected(provider_problem(second.error().needs_sign_in ? SignInProblem::sign_in_again()
                                                                            : SignInProblem::not_signed_in()));
  }
  const RefreshBasis basis = basis_of(app.state<LoginState>(), std::move(*second), force);
  const std::string& email = basis.snapshot.email;
  const std::uint64_t generation = basis.snapshot.generation;
  // This lambda is a coroutine that reads its captures by reference. That holds because the lambda
  // and `basis` live in this frame and each call is awaited at once; it must not be spawned
  // detached.
  auto sign_in_again = [&](std::string reason) -> asio::awaitable<AccessOutcome> {
    co_await mark_sign_in_again(app, email, generation, reason);
    co_return std::unexpected(provider_problem(SignInProblem::sign_in_again()));
  };
  // The error is recorded even when the fallback token is then handed out, so a caller can succeed
  // while the status shows a last error.
  auto passing_failure = [&](std::string text) -> AccessOutcome {
    record_last_error(app, email, text);
    return basis.fall_back_or(provider_problem(SignInProblem::message(std::move(text))));
  };

  SavedLoginRead saved = co_await access_read_saved_login(app);
  // A store that cannot be read may recover, so the sign-in is kept. A store that answers with no
  // entry leaves nothing to refresh with, so the user must sign in again.
  if (!saved) co_return passing_failure(std::move(saved.error()));
  if (!saved->has_value()) co_return co_await sign_in_again(std::string(kNoSavedSignIn));

  std::string refresh_token = std::move((*saved)->refresh_token);
  oauth::TokenResult reply = co_await access_refresh(app, std::move(refresh_token), TokenPurpose::Provider);
  if (!reply) {
    const oauth::TokenError& error = reply.error();
    // Refused and ClientRejected end the sign-in, since repeating the same request would not help.
    // Other, such as a 503, keeps it and may use the fallback token.
    switch (error.kind) {
      case oauth::TokenError::Kind::Refused:
        co_return co_await sign_in_again(classify_refresh_error(app, error.text));
      case oauth::TokenError::Kind::ClientRejected:
        co_return co_await sign_in_again("the OAuth client was rejected: " + error.text);
      case oauth::TokenError::Kind::Other:
        co_return passing_failure(error.text);
    }
  }

  // A reply without an ID token skips the account check. Claims that cannot be parsed count as a
  // passing failure, but a different account ends the sign-in. The emails are compared exactly, so
  // a difference in letter case counts as another account.
  if (reply->id_token) {
    auto claims = parse_id_token_claims(*reply->id_token);
    if (!claims) co_return passing_failure(std::move(claims.error()));
    auto account = refreshed_account(app, *claims);
    if (!account) co_return co_await sign_in_again(std::move(account.error()));
    if (account->email != email) co_return co_await sign_in_again("the refreshed token names " + account->email);
  }

  // A failed write-back does not spoil the refresh: the access token is still handed out, and the
  // text becomes the last error once the token has been accepted into the cache.
  std::optional<std::string> save_failure;
  if (reply->refresh_token) {
    auto written = co_await access_save_refreshed_login(app, email, generation, std::move(*reply->refresh_token));
    if (!written) save_failure = std::move(written.error());
  }

  std::string token = reply->access_token;
  // The expiry counts from the time before the request was sent, so the token is taken to expire
  // slightly early rather than late.
  CachedToken cached{reply->access_token, email, expiry_after(basis.now, reply->lifetime)};
  clear_secret(reply->access_token);
  // Fails when the account or generation is no longer the one signed in. The new token is then
  // cleared and given to nobody, and the caller hears that no one is signed in.
  if (store_refreshed_token(app, email, generation, TokenPurpose::Provider, std::move(cached))) {
    if (save_failure) record_last_error(app, email, std::move(*save_failure));
    co_return AccessGrant{std::move(token), email, generation};
  }
  clear_secret(token);
  (void)login_snapshot(app, TokenPurpose::Provider);
  co_return std::unexpected(provider_problem(SignInProblem::not_signed_in()));
}

// Follows the same steps as refresh_provider but leaves the sign-in status and last error alone,
// so storage trouble does not sign the user out.
asio::awaitable<AccessOutcome> refresh_storage(App& app, bool force) {
  auto second = login_snapshot(app, TokenPurpose::Storage);
  if (!second) co_return std::unexpected(AccessError::not_signed_in());
  const RefreshBasis basis = basis_of(app.state<LoginState>(), std::move(*second), force);
  const std::string& email = basis.snapshot.email;
  const std::uint64_t generation = basis.snapshot.generation;

  SavedLoginRead saved = co_await access_read_saved_login(app);
  if (!saved) co_return basis.fall_back_or(AccessError::failed(std::move(saved.error())));
  if (!saved->has_value()) co_return std::unexpected(AccessError::not_signed_in());

  std::string refresh_token = std::move((*saved)->refresh_token);
  oauth::TokenResult reply = co_await access_refresh(app, std::move(refresh_token), TokenPurpose::Storage);
  if (!reply) {
    const oauth::TokenError& error = reply.error();
    // A refused token or client is returned as declined without trying the fallback, even if the
    // cached token is still valid.
    if (error.kind != oauth::TokenError::Kind::Other) {
      co_return std::unexpected(AccessError::declined(short_error_text(error.text)));
    }
    // An error of kind Other can still be a definite no. When classify_token_failure gives a short
    // text the result is declined; a 503 gives none and goes on to the fallback.
    if (auto short_text = classify_token_failure(error.text)) {
      co_return std::unexpected(AccessError::declined(std::move(*short_text)));
    }
    co_return basis.fall_back_or(AccessError::failed(error.text));
  }

  if (reply->id_token) {
    auto claims = parse_id_token_claims(*reply->id_token);
    if (!claims) co_return basis.fall_back_or(AccessError::failed(std::move(claims.error())));
    auto account = refreshed_account(app, *claims);
    if (!account) co_return std::unexpected(AccessError::declined(std::move(account.error())));
    if (account->email != email) {
      co_return std::unexpected(AccessError::declined("the refreshed token names " + account->email));
    }
  }

  if (reply->refresh_token) {
    // A failed write-back leaves the old refresh token saved; the storage path says nothing of it.
    (void)co_await access_save_refreshed_login(app, email, generation, std::move(*reply->refresh_token));
  }

  std::string token = reply->access_token;
  CachedToken cached{reply->access_token, email, expiry_after(basis.now, reply->lifetime)};
  clear_secret(reply->access_token);
  if (store_refreshed_token(app, email, generation, TokenPurpose::Storage, std::move(cached))) {
    co_return AccessGrant{std::move(token), email, generation};
  }
  clear_secret(token);
  (void)login_snapshot(app, TokenPurpose::Storage);
  co_return std::unexpected(AccessError::not_signed_in());
}

}  // namespace

asio::awaitable<AccessOutcome> access_token(App& app, TokenPurpose purpose, bool force) {
  auto& gate = app.state<LoginState>().refresh_gate;
  const std::size_t slot = slot_of(purpose);
  // Read before the wait for the gate, so that a different value afterwards proves a refresh of
  // this purpose finished in between.
  const std::uint64_t starting_count = gate.refresh_count[slot].load();

  auto first = login_snapshot(app, purpose);
  if (!first) {
    if (purpose == TokenPurpose::Storage) co_return std::unexpected(AccessError::not_signed_in());
    co_return std::unexpected(provider_problem(first.error().needs_sign_in ? SignInProblem::sign_in_again()
                                                                           : SignInProblem::not_signed_in()));
  }
  // Comes before the cache and the gate, so a storage call under another provider causes no
  // request.
  if (purpose == TokenPurpose::Storage && !provider_is_microsoft(app)) {
    co_return std::unexpected(AccessError::not_microsoft());
  }
  // With now at 1000, a token expiring at 1301 is served and one expiring at 1300 is refreshed.
  if (!force && first->cached && first->cached->expires_at - app.state<LoginState>().unix_now() >= kCacheMarginSeconds) {
    co_return AccessGrant{first->cached->token, first->email, first->generation};
  }

  AsyncFifoMutex::Lock held = co_await gate.mutex.lock();
  // Two callers both read 4; the first refreshes and raises the count to 5, and the second then
  // sees 5 and takes the stored outcome. This holds for forced calls too.
  if (gate.refresh_count[slot].load() != starting_count && gate.last_outcome[slot]) {
    const AccessOutcome& last = *gate.last_outcome[slot];
    // A grant is shared only if it is for the account this caller saw; otherwise the caller
    // refreshes itself. A failure is shared without that check.
    if (!last || last->account == first->email) co_return last;
  }
  AccessOutcome outcome = purpose == TokenPurpose::Provider ? co_await refresh_provider(app, force)
                                                            : co_await refresh_storage(app, force);
  // Outcome and count are both written before the gate is released, so the next holder sees them
  // as a pair.
  gate.last_outcome[slot] = outcome;
  gate.refresh_count[slot].fetch_add(1);
  held.unlock();
  co_return outcome;
}

asio::awaitable<std::expected<AccessGrant, SignInProblem>> provider_access_token(App& app, bool force) {
  AccessOutcome outcome = co_await access_token(app, TokenPurpose::Provider, force);
  if (outcome) co_return std::move(*outcome);
  if (outcome.error().kind == AccessError::Kind::SignIn) co_return std::unexpected(std::move(outcome.error().problem));
  // The provider paths of access_token produce SignIn errors, so this covers the other kinds that
  // AccessError can hold.
  co_return std::unexpected(SignInProblem::not_signed_in());
}

asio::awaitable<AccessOutcome> storage_access_token(App& app, bool force) {
  co_return co_await access_token(app, TokenPurpose::Storage, force);
}

SavedLoginRead read_saved_login_task(const SignInStore& store, bool is_microsoft) {
  return read_stored_login(store, is_microsoft ? kMicrosoftAccount : kGoogleAccount);
}

asio::awaitable<SavedLoginRead> access_read_saved_login(App& app) {
  auto& state = app.state<LoginState>();
  bool is_microsoft;
  {
    std::lock_guard lock(state.data_mutex);
    if (!state.data.config) co_return std::unexpected(std::string(kImportSetupFirst));
    is_microsoft = state.data.config->provider == oauth::IdentityProvider::microsoft;
  }
  const SignInStore* store = &state.store();
  co_return co_await blocking_step<SavedLoginRead>(
      app, [store, is_microsoft] { return read_saved_login_task(*store, is_microsoft); });
}

asio::awaitable<oauth::TokenResult> access_refresh(App& app, std::string refresh_token, TokenPurpose purpose) {
  auto& state = app.state<LoginState>();
  std::optional<SignInConfig> config;
  {
    std::lock_guard lock(state.data_mutex);
    config = state.data.config;
  }
  if (!config) {
    clear_secret(refresh_token);
    co_return std::unexpected(oauth::TokenError{oauth::TokenError::Kind::ClientRejected, std::string(kNoOAuthClient)});
  }
  oauth::HttpClientOptions options;
  // The request runs with the refresh gate held, so callers of both purposes wait behind it. The
  // timeout limits that wait.
  options.timeout = std::chrono::seconds(20);
  options.extra_ca_pem = state.options().extra_ca_pem;
  const oauth::HttpClient http(with_test_network(app, std::move(options)));
  oauth::FormPairs form;
  if (purpose == TokenPurpose::Provider) {
    form = oauth::refresh_form(config->oauth, config->client, refresh_token);
  } else {
    // The storage form names its scope outright, so the same refresh token yields a token for
    // Azure Storage instead of the provider's usual one.
    form = oauth::add_client_credentials(config->client, {{"refresh_token", refresh_token},
                                                          {"grant_type", "refresh_token"},
                                                          {"scope", std::string(kStorageScope)}});
  }
  clear_secret(refresh_token);
  oauth::TokenResult result = co_await oauth::post_token_form(http, config->oauth, std::move(form), app.blocking());
  co_return result;
}

asio::awaitable<std::expected<void, std::string>> access_save_refreshed_login(App& app, std::string account,
                                                                              std::uint64_t generation,
                                                                              std::string refresh_token) {
  // Capturing by reference works because this coroutine stays suspended, with its parameters
  // alive, until the worker is done.
  auto saved = co_await blocking_step<std::expected<void, std::string>>(
      app, [&] { return save_refreshed_login(app, account, generation, std::move(refresh_token)); });
  clear_secret(refresh_token);
  co_return saved;
}

asio::awaitable<void> mark_sign_in_again(App& app, std::string account, std::uint64_t generation, std::string reason) {
  auto& state = app.state<LoginState>();
  std::optional<oauth::IdentityProvider> provider;
  std::uint64_t noted_count = 0;
  {
    std::lock_guard lock(state.data_mutex);
    LoginData& data = state.data;
    // Compared under the same lock as the change below. A report about an older sign-in returns
    // here with nothing deleted and no event.
    if (data.generation != generation || data.status != SignInStatus::signedIn || data.email != account) co_return;
    data.set_needs_sign_in(account, reason);
    data.id_token.reset();
    data.last_error.reset();
    ++data.pending_forgets;
    data.clear_cached_tokens();
    if (data.config) {
      provider = data.config->provider;
      // Read together with the status change, so the count handed to forget_saved_sign_in belongs
      // to the sign-in being ended.
      noted_count = data.saved_sign_in_counter(*provider);
    }
  }
  auto forgotten = co_await blocking_step<std::expected<void, std::string>>(
      app, [&state, provider, noted_count] { return forget_saved_sign_in(state, provider, noted_count); });
  // A failed deletion does not bring the sign-in back: the status stays at needsSignIn and the
  // text becomes the last error.
  if (!forgotten) {
    std::lock_guard lock(state.data_mutex);
    state.data.last_error = std::move(forgotten.error());
  }
  // Sent once, after the deletion and outside the lock, so listeners that read the state see its
  // final form.
  emit_login_status(app);
}

}  // namespace zonte::login
