// Access tokens against oauth2-mock-server over HTTPS on 127.0.0.1, behind Microsoft's or
// Google's token path: the cache margin, one refresh for concurrent callers, the fallback token,
// rotation, "sign in again", the storage scope, and a sign-in that changes during a refresh.

#include "login/access.h"
#include "login/access_faces.h"
#include "login/saved_sign_in.h"
#include "login/testing/sign_in_rig.h"
#include "login/token_ops.h"
#include "meeting_storage/storage_token.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::login {
namespace {

namespace asio = boost::asio;
using testing::FakeIdp;
using testing::Rig;
using testing::TestTls;

// Used in the mock server's claims, the saved sign-in and the cached tokens alike, so the account
// checks pass unless a test changes one of them.
const std::string kEmail = "ann@acme.test";

// Begins the coroutine on the app's runtime and returns at once, which lets a test have several
// calls in flight. An exception inside the task comes out of the future's get().
template <class T>
std::future<T> start(App& app, asio::awaitable<T> task) {
  return asio::co_spawn(app.runtime(), std::move(task), asio::use_future);
}
// Blocks the calling thread until the task is done, so it belongs on the test thread and not on
// the runtime that has to run the task.
template <class T>
T run(App& app, asio::awaitable<T> task) {
  return start(app, std::move(task)).get();
}

std::string form_value(const nlohmann::json& token_event, std::string_view key) {
  for (const auto& pair : token_event["form"])
    if (pair[0] == key) return pair[1];
  // Tells a key that was never sent from one sent with an empty value.
  return "<absent>";
}
// Keeps the order in which the pairs were sent, so a test can compare the order as well as the
// names.
std::vector<std::string> form_keys(const nlohmann::json& token_event) {
  std::vector<std::string> keys;
  for (const auto& pair : token_event["form"]) keys.push_back(pair[0]);
  return keys;
}

// The parts must agree with each other: the claims the mock server signs have to match the setup
// files and the directory stored with the sign-in, or the sign-in does not load.
struct Flavor {
  oauth::IdentityProvider provider;
  nlohmann::json idp_config;
  std::string ai_json, clients, directory;
};

Flavor microsoft() {
  return {oauth::IdentityProvider::microsoft,
          {{"flavor", "microsoft"}, {"tenant", testing::kTenant}, {"claims", {{"tid", testing::kTenant}, {"email", kEmail}, {"name", "Ann"}}}},
          testing::azure_ai_json(), testing::microsoft_clients_json(), testing::kTenant};
}
Flavor google() {
  return {oauth::IdentityProvider::google,
          {{"flavor", "google"}, {"claims", {{"hd", "acme.test"}, {"email_verified", true}, {"email", kEmail}}}},
          testing::google_ai_json("acme.test"), testing::kGoogleClientsJson, "acme.test"};
}

// A signed-in user with a saved refresh token "rt-1", against a stand-in with `extra` settings.
class SignedIn {
 public:
  // When a tool is missing the constructor returns early, before the state is installed, so
  // REQUIRE_READY has to come before any other use of the object.
  SignedIn(Flavor flavor, nlohmann::json extra = nlohmann::json::object(),
           std::function<std::chrono::system_clock::time_point()> clock = {})
      : flavor_(std::move(flavor)), tls_(TestTls::make()) {
    nlohmann::json config = flavor_.idp_config;
    // The update replaces whole top-level keys: passing "claims" in `extra` would drop the
    // flavor's own claims instead of merging into them.
    config.update(extra);
    idp_ = std::make_unique<FakeIdp>(tls_, config);
    if (tls_.folder.empty() || idp_->port() == 0) return;
    tools_ = true;
    rig.install_state(idp_->origin(), tls_, std::chrono::seconds(60), std::move(clock));
    rig.write_setup(flavor_.ai_json, flavor_.clients);
    // Written before rig.load(), which is what turns the saved entry into a signed-in state.
    EXPECT_TRUE(save_saved_sign_in(rig.store, flavor_.provider, {kEmail, "Ann", "rt-1"}, flavor_.directory));
    nlohmann::json loaded = rig.load();
    loaded_status_ = loaded.is_object() ? loaded.value("status", "<none>") : "<none>";
  }
  // Only the stand-in's tools (openssl, node) may be missing; how the saved sign-in loads is what
  // the product does, so it is asserted, never a reason to skip.
  bool tools() const { return tools_; }
  const std::string& loaded_status() const { return loaded_status_; }
  LoginState& state() { return *rig.state; }
  App& app() { return *rig.app; }
  FakeIdp& idp() { return *idp_; }
  // Writes the slot directly, without a request. The time left counts from the real clock, so a
  // test that installs its own clock has to set the expiry itself.
  void cache(TokenPurpose purpose, std::string token, std::int64_t seconds_left) {
    std::lock_guard lock(state().data_mutex);
    state().data.cached[static_cast<int>(purpose)] = CachedToken{std::move(token), kEmail, unix_now() + seconds_left};
  }
  std::optional<CachedToken> cached(TokenPurpose purpose) {
    std::lock_guard lock(state().data_mutex);
    return state().data.cached[static_cast<int>(purpose)];
  }
  // Returns a copy made under the lock, so a test can check several fields of one moment while the
  // runtime goes on.
  LoginData data() {
    std::lock_guard lock(state().data_mutex);
    return state().data;
  }
  std::string saved_refresh_token() {
    auto read = read_stored_login(rig.store, store_account(flavor_.provider));
    return read && read->has_value() ? (*read)->refresh_token : "<none>";
  }
  size_t status_events() { return rig.app->emits_named("login:status").size(); }

  Rig rig;

 private:
  Flavor flavor_;
  TestTls tls_;
  std::unique_ptr<FakeIdp> idp_;
  bool tools_ = false;
  std::string loaded_status_;
};

// A macro because GTEST_SKIP and ASSERT_EQ return from the function they stand in; inside a helper
// they would leave the test running. The tools come first, since the loaded status is empty
// without them.
#define REQUIRE_READY(s)                                                  \
  if (!(s).tools()) GTEST_SKIP() << "no openssl/node stand-in here";       \
  ASSERT_EQ((s).loaded_status(), "signedIn") << "the saved sign-in did not load"

TEST(AccessToken, CacheServesWithMoreThan300SecondsLeftAndRefreshesOtherwiseWritingBackTheRotatedToken) {
  SignedIn s(microsoft());
  REQUIRE_READY(s);
  const uint64_t generation = s.data().generation;

  // 400 s left is at least the margin of 301, so the token is served and the mock server sees no
  // request.
  s.cache(TokenPurpose::Provider, "cached-400", 400);
  auto served = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, (AccessGrant{"cached-400", kEmail, generation}));
  EXPECT_TRUE(s.idp().events("token").empty());

  // 300 s is one second short of the margin, so this call refreshes although the token is still
  // valid.
  s.cache(TokenPurpose::Provider, "cached-300", 300);
  auto refreshed = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(refreshed) << refreshed.error().problem.text;
  EXPECT_NE(refreshed->token, "cached-300");
  EXPECT_EQ(refreshed->account, kEmail);
  auto tokens = s.idp().wait_for("token", 1);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(form_value(tokens[0], "refresh_token"), "rt-1");
  EXPECT_EQ(form_value(tokens[0], "grant_type"), "refresh_token");
  EXPECT_NE(form_value(tokens[0], "scope"), "<absent>");  // Microsoft sends its refresh scope
  // The reply rotated the refresh token: the store holds the new one, and it is what the next
  // refresh sends.
  const std::string rotated = s.saved_refresh_token();
  EXPECT_NE(rotated, "rt-1");
  EXPECT_NE(rotated, "<none>");
  auto cached = s.cached(TokenPurpose::Provider);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->token, refreshed->token);
  // The mock server's tokens live 3600 s; the 10 s of slack cover the time the test itself takes.
  EXPECT_GE(cached->expires_at - unix_now(), 3590);

  // The token cached a moment ago has nearly its whole lifetime left, so a second request can only
  // come from the force flag.
  auto forced = run(s.app(), provider_access_token(s.app(), true));
  ASSERT_TRUE(forced);  // the stand-in signs the same claims within one second alike: count requests
  tokens = s.idp().wait_for("token", 2);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(form_value(tokens[1], "refresh_token"), rotated);
}

TEST(AccessToken, ConcurrentCallersShareOneRefreshAndPurposesWaitForEachOther) {
  // The delay keeps the first request open long enough for the other two calls to arrive and queue
  // at the gate.
  SignedIn s(microsoft(), {{"delayMs", 1500}});
  REQUIRE_READY(s);
  auto first = start(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  auto second = start(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  auto storage = start(s.app(), meeting_storage::storage_access_token(s.app(), false));
  auto a = first.get(), b = second.get();
  auto st = storage.get();
  ASSERT_TRUE(a && b && st);
  // Equal tokens alone would not prove sharing, as the same claims can be signed alike within one
  // second; the request count below settles it.
  EXPECT_EQ(a->token, b->token);
  EXPECT_NE(st->token, a->token);
  auto tokens = s.idp().events("token");
  ASSERT_EQ(tokens.size(), 2u);  // one provider refresh, one storage refresh
  // Either purpose may win the gate, so the storage request is found by its scope and not by its
  // position.
  const nlohmann::json& storage_form = form_value(tokens[0], "scope").find("storage") != std::string::npos ? tokens[0] : tokens[1];
  EXPECT_EQ(form_value(storage_form, "scope"), "offline_access https://storage.azure.com/.default");
  EXPECT_EQ(form_value(storage_form, "scope").size(), 49u);
  // The exact list also shows that no client_secret is sent for this client.
  EXPECT_EQ(form_keys(storage_form), (std::vector<std::string>{"client_id", "refresh_token", "grant_type", "scope"}));
  // Each purpose keeps its own cached token.
  EXPECT_EQ(s.cached(TokenPurpose::Provider)->token, a->token);
  EXPECT_EQ(s.cached(TokenPurpose::Storage)->token, st->token);
}

// Two storage callers that both force a refresh at once: the second waits for the first's
// refresh and takes its outcome, a grant or a failure alike, without a request of its own.
TEST(AccessToken, TwoForcedStorageCallsAtOnceShareOneRefresh) {
  const nlohmann::json unavailable = {{"status", 503}, {"body", {{"error", "temporarily_unavailable"}}}};
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing refresh" : "refresh");
    // The mock server keeps back its token reply until release_tokens() is called, which puts the
    // moment of the answer in the test's hands.
    nlohmann::json extra = {{"holdTokens", 1}};
    // Two failures are lined up so that an extra request by the second caller would fail as well,
    // leaving the request count to give it away.
    if (fails) extra["tokenReplies"] = {unavailable, unavailable};
    SignedIn s(microsoft(), extra);
    REQUIRE_READY(s);
    auto first = start(s.app(), storage_access_token(s.app(), true));
    // The first call now holds the gate with its request in flight, so the second is certain to
    // start before that refresh has finished.
    ASSERT_EQ(s.idp().wait_for("held", 1).size(), 1u);
    auto second = start(s.app(), storage_access_token(s.app(), true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Releasing the reply before the second call is queued could let that call start after the
    // refresh and rightly send a request of its own. The deadline turns a hang into a failed
    // assertion.
    while (s.state().refresh_gate.mutex.waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(s.state().refresh_gate.mutex.waiting(), 1u);
    ASSERT_TRUE(s.idp().release_tokens());
    const AccessOutcome a = first.get(), b = second.get();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.has_value(), !fails);
    // A forced call has no fallback token, so the server's error comes back as it is.
    if (fails) EXPECT_EQ(a.error(), AccessError::failed("token: 503 temporarily_unavailable"));
    // A request of the second caller would have been reported before its answer: once the
    // stand-in's later line is read, every token request is counted.
    ASSERT_TRUE(s.idp().release_tokens());
    ASSERT_EQ(s.idp().wait_for("released", 2).size(), 2u);
    EXPECT_EQ(s.idp().events("token").size(), 1u);
  }
}

// A clock set back before 1970 counts as 0: a cached token's time left is its expiry less 0, and a
// fresh token expires its lifetime after 0.
TEST(AccessToken, AClockBefore1970CountsAsZero) {
  using std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(system_clock::time_point() - std::chrono::hours(24)), 0);
  // 90,500 ms is 90.5 s, and the fraction is dropped.
  EXPECT_EQ(unix_seconds(system_clock::time_point() + std::chrono::milliseconds(90'500)), 90);

  // A clock one year before 1970 makes the state's current time 0 throughout this test, so the
  // expiry times below can be exact numbers.
  SignedIn s(microsoft(), nlohmann::json::object(),
             [] { return system_clock::time_point() - std::chrono::hours(24 * 365); });
  REQUIRE_READY(s);
  // Takes an absolute expiry, because the fixture's cache() counts from the real clock and not
  // from the one installed here.
  auto cache_until = [&](std::int64_t expires_at) {
    std::lock_guard lock(s.state().data_mutex);
    s.state().data.cached[static_cast<int>(TokenPurpose::Provider)] = CachedToken{"cached", kEmail, expires_at};
  };
  // 301 - 0 reaches the margin exactly and is served; 300 - 0 further down does not and is
  // refreshed.
  cache_until(301);
  auto served = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->token, "cached");
  EXPECT_TRUE(s.idp().events("token").empty());

  cache_until(300);
  auto refreshed = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(refreshed);
  EXPECT_NE(refreshed->token, "cached");
  EXPECT_EQ(s.idp().wait_for("token", 1).size(), 1u);
  ASSERT_TRUE(s.cached(TokenPurpose::Provider));
  // The start time 0 plus the lifetime of 3600 s, exact because the clock does not move.
  EXPECT_EQ(s.cached(TokenPurpose::Provider)->expires_at, 3600);
}

// The blocking read behind every refresh: one entry, chosen by the configured provider, passed
// on as the store answers it.
TEST(SavedSignInRead, ReadsOnlyTheEntryOfTheConfiguredProvider) {
  const auto dir = make_temp_folder("zonte-saved-read-");
  const StoredLogin ann{kEmail, "Ann", "rt-ann"};
  const StoredLogin bob{"bob@acme.test", "Bob", "rt-bob"};
  // One store content and the answer expected from it. An empty optional means no entry for that
  // provider, which is a different result from an error.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string_view, std::string>> entries;  // account, plain text
    bool is_microsoft;
    SavedLoginRead answer;
  };
  const std::vector<Case> cases = {
      {"Microsoft with only a Google entry", {{kGoogleAccount, stored_login_text(ann)}}, true, std::nullopt},
      {"Google with only a Microsoft entry", {{kMicrosoftAccount, stored_login_text(ann)}}, false, std::nullopt},
      {"Microsoft with both", {{kGoogleAccount, stored_login_text(bob)}, {kMicrosoftAccount, stored_login_text(ann)}},
       true, ann},
      {"Google with both", {{kGoogleAccount, stored_login_text(bob)}, {kMicrosoftAccount, stored_login_text(ann)}},
       false, bob},
      {"only the hosted-account key", {{kZonteAccount, R"({"server":"s","key":"k"})"}}, true, std::nullopt},
      {"not a saved sign-in", {{kMicrosoftAccount, R"({"email":"ann@acme.test"})"}}, true,
       std::unexpected(std::string(kLoginUnreadable))},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    SignInStore store;
    // A folder of its own for each case keeps entries written by an earlier case out of the next.
    store.init(dir / std::to_string(i), Sealing::for_user(dir));
    for (const auto& [account, plain] : cases[i].entries) {
      ASSERT_TRUE(store.put_store_entry(kStoreService, account, plain));
    }
    EXPECT_EQ(read_saved_login_task(store, cases[i].is_microsoft), cases[i].answer);
  }
  // A store without init() must answer with an error and not with "no entry": a refresh treats an
  // error as passing, but signs the user out when the entry is absent.
  SignInStore not_ready;
  EXPECT_EQ(read_saved_login_task(not_ready, true), SavedLoginRead(std::unexpected(std::string(kStoreNotReady))));
  std::filesystem::remove_all(dir);
}

TEST(AccessToken, A503FallsBackToTheStillValidTokenUnlessForced) {
  const nlohmann::json unavailable = {{"status", 503}, {"body", {{"error", "temporarily_unavailable"}}}};
  // One failing reply for each of the four calls below; the fallback case also sends a request
  // before it turns to the cached token.
  SignedIn s(microsoft(), {{"tokenReplies", {unavailable, unavailable, unavailable, unavailable}}});
  REQUIRE_READY(s);

  // 120 s is below the margin, which forces a refresh, but above zero, which allows the token as
  // fallback.
  s.cache(TokenPurpose::Provider, "still-valid", 120);
  size_t before = s.status_events();
  auto fallback = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->token, "still-valid");
  EXPECT_EQ(s.data().last_error, "token: 503 temporarily_unavailable");
  // Recording the last error sends the status event even though the caller got a token.
  EXPECT_EQ(s.status_events(), before + 1);

  // "still-valid" is still in the cache here; the forced call must report the error and not return
  // it.
  auto forced = run(s.app(), provider_access_token(s.app(), true));
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error(), SignInProblem::message("token: 503 temporarily_unavailable"));

  s.cache(TokenPurpose::Storage, "storage-valid", 120);
  auto storage = run(s.app(), storage_access_token(s.app(), false));
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->token, "storage-valid");
  // Already 5 s past its expiry, so it cannot serve as fallback and the error reaches the caller.
  s.cache(TokenPurpose::Storage, "storage-expired", -5);
  auto failed = run(s.app(), meeting_storage::storage_access_token(s.app(), false));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (AccessFailure{AccessFailure::Kind::TokenUnavailable, "token: 503 temporarily_unavailable", {}}));
  // Carries the same failure one step further: a token that is unavailable for a passing reason
  // becomes Unreachable for meeting storage.
  EXPECT_EQ(meeting_storage::storage_token_error(failed.error()).kind, meeting_storage::StorageTokenError::Kind::Unreachable);
}

TEST(AccessToken, StorageClientErrorsAreDeclinedWithTheirShortTextAndNoFallback) {
  SignedIn s(microsoft(), {{"tokenReplies", {{{"status", 400}, {"body", {{"error", "invalid_request"}, {"error_description", "bad"}}}},
                                             {{"status", 400}, {"body", {{"error", "invalid_grant"}, {"error_description", "AADSTS700082: The refresh token has expired."}}}}}}});
  REQUIRE_READY(s);
  // Valid for another 120 s, so a grant in the next call would mean the fallback had been used for
  // a definite refusal.
  s.cache(TokenPurpose::Storage, "storage-valid", 120);
  auto declined = run(s.app(), storage_access_token(s.app(), false));
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error(), AccessError::declined("HTTP 400 invalid_request"));
  auto refused = run(s.app(), storage_access_token(s.app(), true));
  ASSERT_FALSE(refused);
  // Only the code is kept from the server's longer description.
  EXPECT_EQ(refused.error(), AccessError::declined("AADSTS700082"));
  // The storage purpose never touches the sign-in.
  EXPECT_EQ(s.data().status, SignInStatus::signedIn);
  EXPECT_FALSE(s.data().last_error);
}

TEST(AccessToken, InvalidRaptTurnsTheSignInIntoSignInAgainAndForgetsTheSavedSignIn) {
  SignedIn s(google(), {{"tokenReplies", {{{"status", 400}, {"body", {{"error", "invalid_grant"}, {"error_description", "reauth related error (invalid_rapt)"}}}}}}});
  REQUIRE_READY(s);
  // Has plenty of time left and belongs to the other purpose, so finding it gone shows that ending
  // the sign-in empties both slots.
  s.cache(TokenPurpose::Storage, "other-slot", 4000);
  size_t before = s.status_events();
  auto outcome = run(s.app(), provider_access_token(s.app(), false));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInProblem::sign_in_again());
  LoginData data = s.data();
  EXPECT_EQ(data.status, SignInStatus::needsSignIn);
  // The reason is a sentence for the user, not the server's own error text.
  EXPECT_EQ(data.reason, "Your organisation asks you to sign in again");
  EXPECT_FALSE(data.cached[0] || data.cached[1]);
  // The count was raised when the sign-in ended and is back to 0 once the saved entry has been
  // deleted.
  EXPECT_EQ(data.pending_forgets, 0u);
  EXPECT_EQ(s.saved_refresh_token(), "<none>");
  EXPECT_EQ(s.status_events(), before + 1);
  // From now on neither purpose hands out anything until a new sign-in.
  EXPECT_EQ(run(s.app(), provider_access_token(s.app(), false)).error(), SignInProblem::sign_in_again());
  // The storage side has no "sign in again" case, so the same state reads as not signed in. This
  // check comes before the provider check, or a Google user would get not_microsoft here.
  EXPECT_EQ(run(s.app(), storage_access_token(s.app(), false)).error(), AccessError::not_signed_in());
  EXPECT_EQ(run(s.app(), ai_access_token(s.app(), false)).error().kind, AiAccessError::Kind::SignInAgain);
}

TEST(AccessToken, GoogleSendsNoScopeAndStorageIsRefusedBeforeAnyRequest) {
  SignedIn s(google());
  REQUIRE_READY(s);
  // Refused on the provider alone, before the gate, which is why the mock server has seen nothing
  // yet.
  EXPECT_EQ(run(s.app(), storage_access_token(s.app(), false)).error(), AccessError::not_microsoft());
  EXPECT_TRUE(s.idp().events("token").empty());
  auto grant = run(s.app(), provider_access_token(s.app(), false));
  ASSERT_TRUE(grant);
  auto tokens = s.idp().wait_for("token", 1);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(form_value(tokens[0], "scope"), "<absent>");
  // This Google client sends its secret with the refresh, unlike the Microsoft client in the tests
  // above.
  EXPECT_EQ(form_value(tokens[0], "client_secret"), "g-secret");
}

TEST(AccessToken, ARefreshedTokenForAnotherAccountIsRefused) {
  auto flavor = microsoft();
  // The saved sign-in keeps the lower-case kEmail while the ID token carries this spelling, so the
  // refresh itself succeeds and only the account check can fail.
  flavor.idp_config["claims"]["email"] = "Ann@acme.test";  // differs only in letter case
  SignedIn s(flavor);
  REQUIRE_READY(s);
  auto outcome = run(s.app(), provider_access_token(s.app(), false));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SignInProblem::sign_in_again());
  // The text shows that the account check ended the sign-in and not a refused refresh token.
  EXPECT_EQ(s.data().reason, "the refreshed token names Ann@acme.test");
}

TEST(AccessToken, ASignInThatChangesDuringTheRefreshWins) {
  SignedIn s(microsoft(), {{"holdTokens", 1}});
  REQUIRE_READY(s);
  // Takes its snapshot of the signed-in state now; the reply is held until the state has been
  // changed below.
  auto pending = start(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_FALSE(s.idp().wait_for("held", 1).empty());
  {
    // A sign-out lands while the token request is in flight.
    std::lock_guard lock(s.state().data_mutex);
    // Sets the status alone and leaves the saved entry in the store, so the last check can tell
    // whether the late reply wrote over it.
    s.state().data.set_status(SignInStatus::signedOut);
  }
  ASSERT_TRUE(s.idp().release_tokens());
  auto outcome = pending.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), AccessError::sign_in(SignInProblem::not_signed_in()));
  // The token did arrive, but storing it failed on the changed sign-in, so the slot stays empty.
  EXPECT_FALSE(s.cached(TokenPurpose::Provider));
  // The rotated refresh token of the late reply was not written over the saved sign-in.
  EXPECT_EQ(s.saved_refresh_token(), "rt-1");
}

TEST(AccessToken, MarkSignInAgainTouchesOnlyTheSignInItNames) {
  SignedIn s(microsoft());
  REQUIRE_READY(s);
  const uint64_t generation = s.data().generation;
  size_t before = s.status_events();
  // These two calls each get one half of the identity wrong, first the generation and then the
  // account. Either mismatch must leave the status, the store and the events alone.
  run(s.app(), mark_sign_in_again(s.app(), kEmail, generation + 1, "old"));
  run(s.app(), mark_sign_in_again(s.app(), "bob@acme.test", generation, "other"));
  EXPECT_EQ(s.data().status, SignInStatus::signedIn);
  EXPECT_EQ(s.status_events(), before);
  EXPECT_EQ(s.saved_refresh_token(), "rt-1");

  // Only the account and generation of the grant are passed on; the token text "t" plays no part
  // in the match.
  run(s.app(), report_access_refused(s.app(), AccessGrant{"t", kEmail, generation}, "the provider said no"));
  EXPECT_EQ(s.data().status, SignInStatus::needsSignIn);
  EXPECT_EQ(s.data().reason, "the provider said no");
  EXPECT_EQ(s.saved_refresh_token(), "<none>");
  EXPECT_EQ(s.status_events(), before + 1);
}

// A cached token fetched for another account is never handed out: the snapshot drops it and
// empties both slots, and the next call refreshes for the account signed in now.
TEST(AccessToken, ACachedTokenOfAnotherAccountIsDroppedWithBothSlots) {
  SignedIn s(microsoft());
  REQUIRE_READY(s);
  {
    // One slot holds a token of another account and the other a good one for the current account.
    // The good one must go too, since a foreign token puts the whole cache in doubt.
    std::lock_guard lock(s.state().data_mutex);
    s.state().data.cached[static_cast<int>(TokenPurpose::Provider)] = CachedToken{"bob-token", "bob@acme.test", unix_now() + 3600};
    s.state().data.cached[static_cast<int>(TokenPurpose::Storage)] = CachedToken{"ann-storage", kEmail, unix_now() + 3600};
  }
  // Taking a snapshot is enough to drop the tokens; no refresh has run at this point.
  auto snapshot = login_snapshot(s.app(), TokenPurpose::Provider);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->email, kEmail);
  EXPECT_FALSE(snapshot->cached);
  EXPECT_FALSE(s.cached(TokenPurpose::Provider));
  EXPECT_FALSE(s.cached(TokenPurpose::Storage));
  // With the slot now empty the call has to send a request, and its grant names the current
  // account.
  auto token = run(s.app(), access_token(s.app(), TokenPurpose::Provider, false));
  ASSERT_TRUE(token);
  EXPECT_NE(token->token, "bob-token");
  EXPECT_EQ(token->account, kEmail);
}

// The last error belongs to the signed-in account: while nobody or someone else is signed in it
// is dropped without a "login:status" event.
TEST(AccessToken, TheLastErrorIsRecordedOnlyForTheSignedInAccount) {
  SignedIn s(microsoft());
  REQUIRE_READY(s);
  const size_t before = s.status_events();
  // The account differs from the signed-in one, so neither the error nor an event may appear.
  record_last_error(s.app(), "bob@acme.test", "not Bob's");
  EXPECT_FALSE(s.data().last_error);
  EXPECT_EQ(s.status_events(), before);
  record_last_error(s.app(), kEmail, "Ann's");
  EXPECT_EQ(s.data().last_error, "Ann's");
  EXPECT_EQ(s.status_events(), before + 1);
  {
    std::lock_guard lock(s.state().data_mutex);
    s.state().data.set_status(SignInStatus::signedOut);
  }
  record_last_error(s.app(), kEmail, "after the sign-out");
  // Checks only that this text was not stored, and leaves open what set_status did with the
  // earlier error.
  EXPECT_NE(s.data().last_error, "after the sign-out");
  EXPECT_EQ(s.status_events(), before + 1);
}

TEST(AccessToken, WithoutSetupTheStepsSayImportFirst) {
  Rig rig;
  // State without setup files has no provider configuration. The steps are called directly because
  // access_token would stop at its first snapshot, as the last expectation shows.
  rig.install_state(LoginStateOptions{});
  auto read = run(*rig.app, access_read_saved_login(*rig.app));
  EXPECT_EQ(read.error(), "Import the setup files first");
  auto refresh = run(*rig.app, access_refresh(*rig.app, "rt", TokenPurpose::Provider));
  // Counts as a rejected client and not as a passing failure, because without a client no retry
  // can succeed.
  EXPECT_EQ(refresh.error(), (oauth::TokenError{oauth::TokenError::Kind::ClientRejected, "no OAuth client in this build"}));
  EXPECT_EQ(run(*rig.app, provider_access_token(*rig.app, false)).error(), SignInProblem::not_signed_in());
}

TEST(AccessFaces, FoldEveryCaseIntoTheCallersShapes) {
  EXPECT_EQ(ai_access_error(SignInProblem::message("t")), (AiAccessError{AiAccessError::Kind::TokenServiceUnreachable, "t"}));
  EXPECT_EQ(ai_access_error(SignInProblem::not_signed_in()).kind, AiAccessError::Kind::NotSignedIn);
  using K = AccessFailure::Kind;
  EXPECT_EQ(access_failure(AccessError::declined("d")), (AccessFailure{K::TokenRefused, "d", {}}));
  EXPECT_EQ(access_failure(AccessError::failed("f")), (AccessFailure{K::TokenUnavailable, "f", {}}));
  EXPECT_EQ(access_failure(AccessError::not_microsoft()).kind, K::NotMicrosoft);
  // The outer kind is ProviderFailure; the sign-in case is found only in the nested
  // provider_failure.
  EXPECT_EQ(access_failure(AccessError::sign_in(SignInProblem::sign_in_again())).provider_failure.kind,
            AiAccessError::Kind::SignInAgain);
  using S = meeting_storage::StorageTokenError;
  // Meeting storage keeps the refusal's short text, while a sign-in with another provider becomes
  // Unavailable, apart from both refusal and network trouble.
  EXPECT_EQ(meeting_storage::storage_token_error({K::TokenRefused, "AADSTS1", {}}), (S{S::Kind::Refused, "AADSTS1"}));
  EXPECT_EQ(meeting_storage::storage_token_error({K::NotMicrosoft, {}, {}}).kind, S::Kind::Unavailable);
}

}  // namespace
}  // namespace zonte::login
