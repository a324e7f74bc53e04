// Browser sign-ins end to end: LoginState, the "login-signin" thread, a scripted browser (curl, a
// real child process) following the authorization URL of a stand-in provider (oauth2-mock-server
// over HTTPS on 127.0.0.1) to the loopback redirect, the code exchange, the sealed save, restarts
// and sign-out.
#include "login/commands.h"
#include "login/saved_sign_in.h"
#include "login/sign_in.h"
#include "login/testing/sign_in_rig.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

using namespace std::chrono_literals;
using testing::Browser;
using testing::FakeIdp;
using testing::Rig;
using testing::TestTls;

// The default domain matches the example.com setup the tests write; passing another one produces
// an account the domain check must refuse.
nlohmann::json google_claims(std::string hd = "example.com") {
  return {{"hd", hd}, {"email", "ann@example.com"}, {"email_verified", true}, {"name", "Ann Example"}};
}
nlohmann::json microsoft_claims(std::string tid = testing::kTenant) {
  return {{"tid", tid}, {"preferred_username", "bo@contoso.example"}, {"name", "Bo"}};
}

// Turns a JSON list of two-element arrays into pairs, keeping order and repeated names, so tests
// can check parameters by position.
std::vector<std::pair<std::string, std::string>> pairs_of(const nlohmann::json& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& pair : list) out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  return out;
}

std::vector<std::string> names_of(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (const auto& pair : list) out.push_back(pair[0].get<std::string>());
  return out;
}

// Creates the TLS material once for the whole suite, as each test can share it. A missing folder
// fails in `SetUp`, which keeps the test body from running.
class SignInFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tls_ = new TestTls(TestTls::make()); }
  static void TearDownTestSuite() { delete tls_; }
  void SetUp() override { ASSERT_FALSE(tls_->folder.empty()) << "the openssl tool is needed"; }

  // Signs in from signedOut and gives the final status payload.
  static nlohmann::json sign_in(Rig& rig) {
    // Counts the status events already sent, so the helper works after any number of loads. With
    // two earlier events, it expects "signingIn" as the third and the final status as the fourth.
    size_t before = rig.app->emits_named("login:status").size();
    auto answer = login_sign_in(*rig.app);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(rig.status_event(before + 1)["status"], "signingIn");
    auto done = rig.status_event(before + 2);
    // The final status is emitted before the thread has finished, so the helper waits for the
    // thread too; otherwise a test could look at the state while the run is still ending.
    EXPECT_TRUE(rig.state->wait_for_threads(30s));
    return done;
  }

  static TestTls* tls_;
};
TestTls* SignInFlow::tls_ = nullptr;

// Follows one saved sign-in through its whole life: browser run, sealed entry, restore by a fresh
// state, and deletion at sign-out.
TEST_F(SignInFlow, GoogleSignInSurvivesARestartAndSignOutDeletesIt) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"claims", google_claims()}});
  ASSERT_NE(idp.port(), 0);
  Rig rig;
  rig.install_state(idp.origin(), *tls_);
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);

  auto loaded = rig.load();
  // A load with nothing saved reports exactly two statuses, which is why later events in these
  // tests are counted from three.
  EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"loading", "signedOut"}));
  EXPECT_EQ(loaded["lastError"], nullptr);
  EXPECT_EQ(loaded["provider"], "google");
  EXPECT_EQ(loaded["configured"], true);

  auto done = sign_in(rig);
  EXPECT_EQ(done["status"], "signedIn") << done.dump();
  EXPECT_EQ(done["name"], "Ann Example");
  EXPECT_EQ(done["email"], "ann@example.com");
  EXPECT_EQ(done["lastError"], nullptr);
  EXPECT_EQ(done["reason"], nullptr);
  EXPECT_FALSE(done.contains("signInDomain"));
  EXPECT_EQ(rig.app->tab(), sign_in_success_page());
  // The restore is posted to the UI queue by the sign-in thread, so the test has to run that queue
  // until it arrives.
  EXPECT_TRUE(rig.app->run_ui_until([&] { return rig.app->restored() == 1; }, 5s));

  // What the browser was sent to, and what reached the token endpoint.
  auto authorize = pairs_of(idp.wait_for("authorize", 1).at(0)["query"]);
  // The query is an ordered list, so the checks below go by position: the redirect address is at
  // 1, the response type at 2, the scopes at 3, the challenge method at 5 and the domain hint at
  // 9.
  ASSERT_EQ(authorize.size(), 10u);
  EXPECT_EQ(authorize[0], (std::pair<std::string, std::string>{"client_id", "gid.apps"}));
  // Only the beginning is compared, because the loopback port differs from run to run.
  EXPECT_TRUE(authorize[1].second.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(authorize[2].second, "code");
  EXPECT_EQ(authorize[3].second, "openid email profile https://www.googleapis.com/auth/cloud-platform");
  EXPECT_EQ(authorize[5].second, "S256");
  EXPECT_EQ(authorize[9], (std::pair<std::string, std::string>{"hd", "example.com"}));
  auto exchange = idp.wait_for("token", 1).at(0)["form"];
  EXPECT_EQ(names_of(exchange), (std::vector<std::string>{"client_id", "client_secret", "code", "redirect_uri",
                                                           "grant_type", "code_verifier"}));
  // Position 3 of the form is `redirect_uri`; it has to equal the address sent in the
  // authorization request, port included.
  EXPECT_EQ(pairs_of(exchange)[3].second, authorize[1].second);

  // Saved sealed: the file holds no readable secret, and reads back with the directory.
  auto saved = read_saved_sign_in(rig.store, oauth::IdentityProvider::google);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->login.email, "ann@example.com");
  EXPECT_FALSE((*saved)->login.refresh_token.empty());
  EXPECT_EQ((*saved)->directory, "example.com");
  // Reads the raw entry and looks for the email, a value known to be in the record, so finding it
  // would mean the record was written unsealed.
  std::string raw = testing::TestTls::read_file(rig.store.folder() / entry_file_name(kStoreService, "google-cloud"));
  EXPECT_EQ(raw.find("ann@example.com"), std::string::npos);

  // A restart: a fresh state reads the saved sign-in without the network.
  size_t token_calls = idp.events("token").size();
  rig.install_state(idp.origin(), *tls_);
  // Counted after the new state is installed and before it loads, so the slice below holds only
  // the statuses of this load.
  size_t before = rig.app->emits_named("login:status").size();
  auto restored = rig.load();
  auto statuses = rig.statuses();
  EXPECT_EQ(std::vector<std::string>(statuses.begin() + static_cast<long>(before), statuses.end()),
            (std::vector<std::string>{"loading", "signedIn"}));
  EXPECT_EQ(restored["name"], "Ann Example");
  EXPECT_EQ(restored["email"], "ann@example.com");
  EXPECT_EQ(idp.events("token").size(), token_calls);

  // Sign-out deletes the entry on "login-forget".
  EXPECT_TRUE(login_sign_out(*rig.app).has_value());
  // Checked before waiting for threads: the signed-out status goes out at once, while the entry is
  // deleted in the background.
  EXPECT_EQ(rig.app->emits_named("login:status").back().payload["status"], "signedOut");
  EXPECT_TRUE(rig.state->wait_for_threads(10s));
  auto gone = read_saved_sign_in(rig.store, oauth::IdentityProvider::google);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  {
    // The counter is shared with the login threads and is read under the data mutex; zero means
    // the deletion has been accounted for.
    std::lock_guard lock(rig.state->data_mutex);
    EXPECT_EQ(rig.state->data.pending_forgets, 0u);
  }
}

// Runs the Microsoft variant, whose differences are the account chooser prompt, an exchange
// without a client secret, and a tenant saved as the directory.
TEST_F(SignInFlow, MicrosoftSignInChecksTheTenant) {
  FakeIdp idp(*tls_, {{"flavor", "microsoft"}, {"tenant", testing::kTenant}, {"claims", microsoft_claims()}});
  ASSERT_NE(idp.port(), 0);
  Rig rig;
  rig.install_state(idp.origin(), *tls_);
  rig.write_setup(testing::azure_ai_json(), testing::microsoft_clients_json());
  EXPECT_EQ(rig.load()["status"], "signedOut");

  auto done = sign_in(rig);
  EXPECT_EQ(done["status"], "signedIn") << done.dump();
  EXPECT_EQ(done["email"], "bo@contoso.example");
  EXPECT_EQ(done["provider"], "microsoft");
  auto authorize = pairs_of(idp.wait_for("authorize", 1).at(0)["query"]);
  EXPECT_EQ(authorize.back(), (std::pair<std::string, std::string>{"prompt", "select_account"}));
  EXPECT_EQ(names_of(idp.wait_for("token", 1).at(0)["form"]),
            (std::vector<std::string>{"client_id", "code", "redirect_uri", "grant_type", "code_verifier"}));
  auto saved = read_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft);
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  EXPECT_EQ((*saved)->directory, testing::kTenant);
}

struct FailureCase {
  std::string name;
  std::string flavor;
  nlohmann::json idp;  // extra stand-in settings
  std::string last_error;
  bool failure_page = false;
};

// Each case breaks the run at a different step, from the redirect to the account check, and must
// end signed out with its own text, an empty store and no restored window.
TEST_F(SignInFlow, FailedRunsEndSignedOutWithTheirTextAndSaveNothing) {
  // Long on purpose: the expected text stops after "redeemed", dropping the retry advice, the
  // trace and correlation IDs and the line break.
  const std::string microsoft_description =
      "AADSTS54005: OAuth2 Authorization code was already redeemed. Please retry. Trace ID: 1\r\nCorrelation ID: 2";
  // The stand-in answers the code exchange with this status and body.
  auto answer = [](int status, nlohmann::json body) {
    nlohmann::json reply = {{"status", status}, {"body", std::move(body)}};
    nlohmann::json settings = nlohmann::json::object();
    settings["tokenReplies"] = nlohmann::json::array({reply});
    return settings;
  };
  // Takes the settings by value and returns the changed copy, so the shared `none` object stays
  // empty from case to case.
  auto with = [](nlohmann::json settings, const char* name, nlohmann::json value) {
    settings[name] = std::move(value);
    return settings;
  };
  const nlohmann::json none = nlohmann::json::object();
  const std::vector<FailureCase> cases = {
      {"user declined", "google", with(none, "authorizeError", "access_denied"), "the provider refused: access_denied", true},
      {"account outside the domain", "google", with(none, "claims", google_claims("other.example")),
       "Use your example.com account"},
      {"no refresh token", "google", answer(200, {{"access_token", "a"}}), "Google sent no refresh token"},
      {"no ID token", "google", answer(200, {{"access_token", "a"}, {"refresh_token", "r"}}), "Google sent no ID token"},
      {"unreadable ID token", "google", answer(200, {{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "a.b"}}),
       "id_token: not three segments"},
      {"code refused", "google", answer(400, {{"error", "invalid_grant"}, {"error_description", "Bad Request"}}),
       "Google refused the code: Bad Request"},
      {"code refused without text", "google", answer(400, {{"error", "invalid_grant"}}), "Google refused the code"},
      {"client rejected", "google", answer(401, {{"error", "invalid_client"}, {"error_description", "bad secret"}}),
       "the OAuth client was rejected: invalid_client bad secret"},
      {"server error", "google", answer(500, {{"error", "server_error"}}), "token: 500 server_error"},
      {"Microsoft long refusal", "microsoft",
       with(answer(400, {{"error", "invalid_grant"}, {"error_description", microsoft_description}}), "claims",
            microsoft_claims()),
       "Microsoft refused the code: AADSTS54005: OAuth2 Authorization code was already redeemed"},
      {"Microsoft other directory", "microsoft",
       with(none, "claims", microsoft_claims("aaaaaaaa-4b5a-6978-8796-a5b4c3d2e1f0")),
       "Use your work account from the directory in your setup files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json settings = c.idp;
    settings["flavor"] = c.flavor;
    settings["tenant"] = testing::kTenant;
    // Cases that bring no claims of their own get an acceptable Google account, so that only the
    // fault under test can make the run fail.
    if (!settings.contains("claims")) settings["claims"] = google_claims();
    FakeIdp idp(*tls_, settings);
    ASSERT_NE(idp.port(), 0);
    Rig rig;
    rig.install_state(idp.origin(), *tls_);
    if (c.flavor == "google") rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
    else rig.write_setup(testing::azure_ai_json(), testing::microsoft_clients_json());
    rig.load();
    auto done = sign_in(rig);
    EXPECT_EQ(done["status"], "signedOut");
    EXPECT_EQ(done["lastError"], c.last_error);
    // The tab shows the success page even when the exchange or the account check fails later,
    // because the page answers the redirect itself. Only the declined case, where the redirect
    // carries an error, shows the failure page.
    EXPECT_EQ(rig.app->tab(), c.failure_page ? sign_in_failure_page() : sign_in_success_page());
    auto saved = read_saved_sign_in(rig.store, c.flavor == "google" ? oauth::IdentityProvider::google
                                                                     : oauth::IdentityProvider::microsoft);
    ASSERT_TRUE(saved.has_value());
    // The store could be read and has no entry, which differs from a read error, ruled out just
    // above.
    EXPECT_FALSE(saved->has_value());
    EXPECT_EQ(rig.app->restored(), 0);
  }
}

// Covers the runs that never get a code: a browser that will not open, a cancel, a sign-out during
// the wait, and a wait that runs out.
TEST_F(SignInFlow, BrowserMissingCancelSignOutAndDeadline) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"claims", google_claims()}});
  ASSERT_NE(idp.port(), 0);
  {
    Rig rig;
    rig.install_state(idp.origin(), *tls_);
    rig.app->set_browser(Browser::broken);
    rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
    rig.load();
    EXPECT_EQ(sign_in(rig)["lastError"], "browser: no browser here");
  }
  // The same waiting run is ended once by cancel and once by sign-out; both must give the same
  // final state. The browser ignores the URL, so the run stays in its wait until told to stop.
  for (bool by_sign_out : {false, true}) {
    Rig rig;
    rig.install_state(idp.origin(), *tls_);
    rig.app->set_browser(Browser::ignore);
    rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
    rig.load();
    ASSERT_TRUE(login_sign_in(*rig.app).has_value());
    // Event three, after "loading" and "signedOut" from the load.
    EXPECT_EQ(rig.status_event(3)["status"], "signingIn");
    // A second start while one runs is refused.
    EXPECT_EQ(login_sign_in(*rig.app).error(), "a sign-in is already running");
    if (by_sign_out) {
      EXPECT_TRUE(login_sign_out(*rig.app).has_value());
      EXPECT_EQ(rig.app->emits_named("login:status").size(), 3u) << "a sign-out while signing in changes nothing at once";
    } else {
      EXPECT_EQ(login_cancel(*rig.app), nullptr);
    }
    // The fourth event comes from the sign-in thread once it notices the cancellation; its error
    // is null because a cancelled run records no text.
    auto done = rig.status_event(4);
    EXPECT_EQ(done["status"], "signedOut");
    EXPECT_EQ(done["lastError"], nullptr);
  }
  {
    Rig rig;
    // Shortens the wait for the browser to one second, so the deadline passes quickly while the
    // browser ignores the URL.
    rig.install_state(idp.origin(), *tls_, 1s);
    rig.app->set_browser(Browser::ignore);
    rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
    rig.load();
    auto done = sign_in(rig);
    EXPECT_EQ(done["lastError"], "no answer from the browser");
  }
}

// The saved record carries example.com, so after the setup names new.example the comparison at
// load must reject it and tell the user which account to use.
TEST_F(SignInFlow, AChangedDomainForcesANewSignIn) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"claims", google_claims()}});
  ASSERT_NE(idp.port(), 0);
  Rig rig;
  rig.install_state(idp.origin(), *tls_);
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  ASSERT_EQ(sign_in(rig)["status"], "signedIn");

  // The company moves to another domain; the saved sign-in of the old one is not restored.
  rig.write_setup(testing::google_ai_json("new.example"), testing::kGoogleClientsJson);
  auto reloaded = rig.load();
  EXPECT_EQ(reloaded["status"], "signedOut");
  EXPECT_EQ(reloaded["lastError"], "Use your new.example account");
  EXPECT_EQ(reloaded["setup"]["destination"]["domain"], "new.example");
}

// Everything up to the account check succeeds here and only the store write fails, which must turn
// the whole run into a failure.
TEST_F(SignInFlow, AFailedSaveIsTheRunsFailure) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"claims", google_claims()}});
  ASSERT_NE(idp.port(), 0);
  Rig rig;
  SignInStore never_ready;
  login::LoginStateOptions options;
  options.origins = oauth::ProviderOrigins::all_at(idp.origin());
  options.extra_ca_pem = tls_->ca_text();
  rig.app->set_browser(Browser::follow, tls_->ca_pem);
  // Builds the state by hand in place of `install_state`, since the options must point to a store
  // that was never made ready.
  rig.state = std::make_shared<LoginState>([&] {
    options.store = &never_ready;
    return options;
  }());
  rig.app->states().manage(rig.state);
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  // The load already reports the store's text, yet a sign-in can still be started; the same text
  // afterwards then comes from the failed write.
  EXPECT_EQ(rig.load()["lastError"], "sign-in store not ready");
  auto done = sign_in(rig);
  EXPECT_EQ(done["status"], "signedOut");
  EXPECT_EQ(done["lastError"], "sign-in store not ready");
  std::lock_guard lock(rig.state->data_mutex);
  // The counter of saved sign-ins rises only after a successful write, so it must still be zero.
  EXPECT_EQ(rig.state->data.saved_sign_ins[0], 0u);
}

}  // namespace
}  // namespace zonte::login
