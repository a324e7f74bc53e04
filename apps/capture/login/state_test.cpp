// LoginState's view, the load on "login-load", the login commands' guards, the forget and the
// failures to start a thread, on a FakeApp with a sign-in store of the test's own.
#include "login/commands.h"
#include "login/load.h"
#include "login/saved_sign_in.h"
#include "login/sign_in.h"
#include "login/testing/sign_in_rig.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zonte::login {
namespace {

using namespace std::chrono_literals;
using testing::Rig;

// Brace order is e-mail, name, refresh token. The tests that need a usable saved record write this
// one, so "Ann" in a view after a load was read back from the store.
const StoredLogin kAnn{"ann@example.com", "Ann", "refresh-1"};

// The starter never runs the body it is given and always fails with the same text, so a test can
// compare the whole message that a caller builds around that text.
LoginStateOptions failing_threads() {
  LoginStateOptions options;
  options.start_thread = [](std::string, std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  return options;
}

// The comparison takes in the whole object, so a member added to or dropped from the view fails
// here. Before a load the setup state is "none"; after a load without files it is "account", and
// the status is "unavailable" both times.
TEST(LoginStatusView, FreshStateAndHostedAccount) {
  LoginData data;
  EXPECT_EQ(login_status_view(data), nlohmann::json::parse(R"({"supported":true,"configured":false,
      "status":"unavailable","name":null,"email":null,"reason":null,"lastError":null,"direct":true,
      "provider":null,"setup":{"state":"none","reason":null,"destination":null}})"));

  Rig rig;
  rig.install_state(LoginStateOptions{});
  // No setup files: the built-in default is a hosted account, which has no sign-in.
  auto view = rig.load();
  // One emission only: with no sign-in configured, the load does not announce "loading" first.
  EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"unavailable"}));
  EXPECT_EQ(view["configured"], false);
  EXPECT_EQ(view["provider"], nullptr);
  EXPECT_EQ(view["setup"]["state"], "account");
  EXPECT_EQ(view["setup"]["destination"]["vendor"], "zonte");
  EXPECT_EQ(rig.app->emits_named("login:status").at(0).target.window, "main");
}

TEST(LoginStatusView, DataOnlyInItsStatuses) {
  LoginData data;
  data.config = SignInConfig{"example.com", {}, {}, oauth::IdentityProvider::google};
  data.set_signed_in("Ann", "ann@example.com");
  auto view = login_status_view(data);
  EXPECT_EQ(view["name"], "Ann");
  EXPECT_EQ(view["email"], "ann@example.com");
  EXPECT_EQ(view["reason"], nullptr);
  // Called straight after set_signed_in, with no status without data between them, so the null
  // name below shows that this setter itself drops the name while it takes the new e-mail and
  // reason.
  data.set_needs_sign_in("ann@example.com", "Your organisation asks you to sign in again");
  view = login_status_view(data);
  EXPECT_EQ(view["name"], nullptr);
  EXPECT_EQ(view["email"], "ann@example.com");
  EXPECT_EQ(view["reason"], "Your organisation asks you to sign in again");
  data.set_status(SignInStatus::signedOut);
  // The last error is not part of a status's data: it is set apart from set_status and shows while
  // the e-mail and reason are null.
  data.last_error = "saved sign-in is unreadable";
  view = login_status_view(data);
  EXPECT_EQ(view["email"], nullptr);
  EXPECT_EQ(view["reason"], nullptr);
  EXPECT_EQ(view["lastError"], "saved sign-in is unreadable");
}

// Each row prepares the store for one load of the same Microsoft setup and names the final status
// and last error. An absent entry is a normal signed-out start with no error; an entry that cannot
// be read or belongs elsewhere is signed out with a text.
TEST(LoginLoad, SavedEntriesGiveSignedInSignedOutOrTheReadFailure) {
  struct Case {
    std::string name;
    std::function<void(Rig&)> prepare;
    std::string status;
    nlohmann::json last_error;
  };
  const std::vector<Case> cases = {
      {"no entry", [](Rig&) {}, "signedOut", nullptr},
      {"saved sign-in",
       [](Rig& rig) { ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft, kAnn, testing::kTenant)); },
       "signedIn", nullptr},
      {"record without a directory",
       [](Rig& rig) { ASSERT_TRUE(save_stored_login(rig.store, "microsoft-cloud", kAnn)); }, "signedIn", nullptr},
      {"tenant in other case",
       [](Rig& rig) {
         std::string upper = testing::kTenant;
         // Letters change while digits and hyphens stay, so the saved tenant differs from the
         // setup's in case alone and must still match. The cast to unsigned char is needed because
         // toupper is undefined for negative values.
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft, kAnn, upper));
       },
       "signedIn", nullptr},
      {"another tenant",
       [](Rig& rig) {
         // This record reads without trouble; only its directory differs from the setup's. The
         // user is therefore told which account to use instead of getting a read failure.
         ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft, kAnn,
                                        "aaaaaaaa-4b5a-6978-8796-a5b4c3d2e1f0"));
       },
       "signedOut", "Use your work account from the directory in your setup files"},
      {"random bytes",
       [](Rig& rig) {
         // Written past put_store_entry, so the store fails to unseal it and no record is ever
         // parsed. The next row is sealed properly and fails in the parser, hence its different
         // text with "keychain:" in front.
         testing::write_file(rig.store.folder() / entry_file_name(kStoreService, "microsoft-cloud"), "not sealed at all");
       },
       "signedOut", "saved sign-in is unreadable"},
      {"sealed text that is no record",
       [](Rig& rig) { ASSERT_TRUE(rig.store.put_store_entry(kStoreService, "microsoft-cloud", R"({"email":"a"})")); },
       "signedOut", "keychain: the saved sign-in is unreadable"},
      {"only the other provider's entry",
       [](Rig& rig) { ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::google, kAnn, "example.com")); },
       "signedOut", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row, so an entry saved by one row cannot decide the result of the next.
    Rig rig;
    rig.install_state(LoginStateOptions{});
    rig.write_setup(testing::azure_ai_json(), testing::microsoft_clients_json());
    // The entry has to be on disk before the load reads it. An ASSERT inside a prepare function
    // leaves only that function, so the row still goes on to the load and its checks.
    c.prepare(rig);
    auto view = rig.load();
    EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"loading", c.status}));
    EXPECT_EQ(view["lastError"], c.last_error);
    if (c.status == "signedIn") {
      EXPECT_EQ(view["name"], "Ann");
      EXPECT_EQ(view["email"], "ann@example.com");
    }
  }
}

TEST(LoginLoad, AReloadResetsTheSignInAndRaisesTheGeneration) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  std::uint64_t generation;
  {
    // The lock lives in its own block because the load takes data_mutex itself; holding it across
    // rig.load() would deadlock, as the mutex is not recursive.
    std::lock_guard lock(state.data_mutex);
    generation = state.data.generation;
    // Stands for state left by an earlier sign-in. The token and the old error must both be gone
    // after the reload, even though that reload ends in an invalid setup.
    state.data.cached[0] = CachedToken{"t", "ann@example.com", 1};
    state.data.last_error = "old";
  }
  // An invalid setup: unavailable, with the reason, and nothing of before.
  rig.write_setup(testing::google_ai_json("Example.com"), testing::kGoogleClientsJson);
  auto view = rig.load();
  EXPECT_EQ(view["status"], "unavailable");
  EXPECT_EQ(view["lastError"], nullptr);
  EXPECT_EQ(view["setup"]["state"], "invalid");
  // The capital E is the only change from the valid setup, so the domain check accepts lower case
  // only and does not convert.
  EXPECT_EQ(view["setup"]["reason"], "ai.json: the sign-in domain is not a domain name");
  std::lock_guard lock(state.data_mutex);
  // One load raises the generation by exactly one, also when the setup turns out to be invalid.
  EXPECT_EQ(state.data.generation, generation + 1);
  EXPECT_FALSE(state.data.cached[0]);
  EXPECT_FALSE(state.data.config);
}

TEST(LoginLoad, AThreadThatCannotStartEndsTheLoadSignedOut) {
  Rig rig;
  rig.install_state(failing_threads());
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  auto& state = *rig.state;
  // The held data lock is moved into the load, which has to let go of it before it emits. This
  // test owns nothing afterwards and can lock again for the checks at the end.
  auto outcome = load_login(*rig.app, std::unique_lock(state.data_mutex));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "spawn the login-load thread: Resource temporarily unavailable");
  // Announced as loading before the thread was asked for, then ended.
  EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"loading", "signedOut"}));
  // The caller and the page get the same text: the returned error is also the last error in the
  // final emission.
  EXPECT_EQ(rig.app->emits_named("login:status").back().payload["lastError"], outcome.error());
  // The user can still sign in.
  std::lock_guard lock(state.data_mutex);
  EXPECT_EQ(state.data.status, SignInStatus::signedOut);
  EXPECT_TRUE(state.data.config);
}

TEST(LoginCommands, SignInGuards) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  // The missing setup is reported ahead of the status: this state is "unavailable" too, yet the
  // answer is not "unsupported", which the first row below gets once a configuration is loaded.
  EXPECT_EQ(login_sign_in(*rig.app).error(), "Import the setup files first");
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  const std::vector<std::pair<SignInStatus, std::string>> guards = {
      {SignInStatus::unavailable, "unsupported"},
      {SignInStatus::loading, "still reading the saved sign-in"},
      {SignInStatus::signingIn, "a sign-in is already running"},
      {SignInStatus::signedIn, "already signed in"},
  };
  size_t events = rig.app->emits_named("login:status").size();
  for (const auto& [status, text] : guards) {
    {
      // Released before login_sign_in is called, since the command reads the status under the same
      // lock.
      std::lock_guard lock(state.data_mutex);
      state.data.set_status(status);
    }
    EXPECT_EQ(login_sign_in(*rig.app).error(), text);
  }
  EXPECT_EQ(rig.app->emits_named("login:status").size(), events) << "a refused sign-in sends no event";
}

TEST(LoginCommands, SignInThatCannotStartItsThreadEndsSignedOut) {
  Rig rig;
  rig.install_state(LoginStateOptions{});
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  // From now on no thread starts.
  auto& state = rig.install_state(failing_threads());
  {
    std::lock_guard lock(state.data_mutex);
    // The new state has never been loaded, so its configuration is filled in by hand; without it
    // the command would stop at "Import the setup files first". needsSignIn is a status from which
    // a sign-in may start.
    state.data.config = SignInConfig{"example.com", {"gid", "s"}, oauth::google_cloud_provider("example.com"),
                                     oauth::IdentityProvider::google};
    state.data.set_status(SignInStatus::needsSignIn);
  }
  // The app keeps its emissions when the state is replaced, so the two new ones are counted from
  // here: with 2 before, they are at indexes 2 and 3.
  size_t before = rig.app->emits_named("login:status").size();
  auto answer = login_sign_in(*rig.app);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "spawn the login-signin thread: Resource temporarily unavailable");
  auto events = rig.app->emits_named("login:status");
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before].payload["status"], "signingIn");
  EXPECT_EQ(events[before + 1].payload["status"], "signedOut");
  EXPECT_EQ(events[before + 1].payload["lastError"], answer.error());
}

TEST(LoginCommands, CancelAndSignOutWithoutARun) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  EXPECT_EQ(login_cancel(*rig.app), nullptr);
  // The flag is set even though no sign-in runs, and nothing is emitted because the status did not
  // change.
  EXPECT_TRUE(state.cancel.load());
  EXPECT_TRUE(rig.app->emits().empty());
  // Unavailable and loading: only the cancel flag.
  state.cancel = false;
  EXPECT_EQ(login_sign_out(*rig.app).value(), nullptr);
  EXPECT_TRUE(state.cancel.load());
  EXPECT_TRUE(rig.app->emits().empty());
  EXPECT_EQ(login_status_get(*rig.app)["status"], "unavailable");
}

TEST(LoginCommands, SignOutWhileSignedOutDeletesAgainAndLeavesTheOtherProvider) {
  Rig rig;
  rig.install_state(LoginStateOptions{});
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft, kAnn, testing::kTenant));
  rig.load();
  // Saved after the load, so the state still says signed out while an entry lies on disk. Sign-out
  // must not trust the status and skip the deletion.
  ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::google, kAnn, "example.com"));
  // A leftover temporary file of an earlier process goes with the entry.
  testing::write_file(rig.store.folder() / (std::string(kStoreService) + "--google-cloud.4242.tmp"), "x");
  EXPECT_TRUE(login_sign_out(*rig.app).has_value());
  // The deletion runs on a thread of its own, so the disk can be checked only once that thread has
  // ended.
  EXPECT_TRUE(rig.state->wait_for_threads(10s));
  EXPECT_FALSE(read_saved_sign_in(rig.store, oauth::IdentityProvider::google)->has_value());
  EXPECT_FALSE(std::filesystem::exists(rig.store.folder() / (std::string(kStoreService) + "--google-cloud.4242.tmp")));
  EXPECT_TRUE(read_saved_sign_in(rig.store, oauth::IdentityProvider::microsoft)->has_value());
  EXPECT_EQ(rig.app->emits_named("login:status").back().payload["lastError"], nullptr);
}

TEST(LoginCommands, ForgetKeepsASignInSavedAfterTheSignOut) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  ASSERT_TRUE(save_saved_sign_in(rig.store, oauth::IdentityProvider::google, kAnn, "example.com"));
  {
    std::lock_guard lock(state.data_mutex);
    // Three forgets follow, the last without a provider: the count goes from 2 to 1 to 0 and then
    // stays at 0 instead of wrapping round, as it is unsigned.
    state.data.pending_forgets = 2;
    state.data.saved_sign_ins[0] = 5;  // a sign-in was saved after the sign-out noted 4
  }
  // The noted 4 differs from the counter's 5, so the entry is newer than the sign-out and stays.
  // The next call notes 5, which matches, and deletes it.
  EXPECT_TRUE(forget_saved_sign_in(state, oauth::IdentityProvider::google, 4).has_value());
  EXPECT_TRUE(read_saved_sign_in(rig.store, oauth::IdentityProvider::google)->has_value());
  EXPECT_TRUE(forget_saved_sign_in(state, oauth::IdentityProvider::google, 5).has_value());
  EXPECT_FALSE(read_saved_sign_in(rig.store, oauth::IdentityProvider::google)->has_value());
  EXPECT_EQ(forget_saved_sign_in(state, std::nullopt, 0).error(), "Import the setup files first");
  std::lock_guard lock(state.data_mutex);
  EXPECT_EQ(state.data.pending_forgets, 0u) << "lowered once per forget, never below zero";
}

TEST(LoginCommands, AFailedForgetBecomesTheLastError) {
  Rig rig;
  // Never initialised, so its operations fail with "sign-in store not ready".
  SignInStore never_ready;
  LoginStateOptions options;
  options.store = &never_ready;
  rig.state = std::make_shared<LoginState>(options);
  rig.app->states().manage(rig.state);
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  // Sign-out itself succeeds: the failure happens later on the forget thread and reaches the page
  // only through a further emission.
  EXPECT_TRUE(login_sign_out(*rig.app).has_value());
  EXPECT_TRUE(rig.state->wait_for_threads(10s));
  auto last = rig.app->emits_named("login:status").back().payload;
  EXPECT_EQ(last["status"], "signedOut");
  EXPECT_EQ(last["lastError"], "sign-in store not ready");
}

TEST(LoginThreads, StopEndsAWaitingSignIn) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  // No redirect will ever arrive, and the default wait is 300 seconds, so within this test only
  // stop_threads can end the run.
  rig.app->set_browser(testing::Browser::ignore);
  rig.write_setup(testing::google_ai_json("example.com"), testing::kGoogleClientsJson);
  rig.load();
  ASSERT_TRUE(login_sign_in(*rig.app).has_value());
  EXPECT_FALSE(state.wait_for_threads(300ms)) << "the run waits for the browser";
  EXPECT_TRUE(state.stop_threads(10s));
  EXPECT_EQ(rig.app->emits_named("login:status").back().payload["status"], "signedOut");
}

TEST(LoginWatchers, OnlyTheStatesOwnEmissionsReachThem) {
  Rig rig;
  auto& state = rig.install_state(LoginStateOptions{});
  std::vector<std::string> seen;
  auto id = state.watch([&](const nlohmann::json& status) { seen.push_back(status["status"]); });
  // A page can send an event of the same name; it is not the state's.
  rig.app->emit("login:status", {{"status", "signedIn"}}, EventTarget::all());
  EXPECT_TRUE(seen.empty());
  emit_login_status(*rig.app);
  // Checked without waiting: watchers are called on the emitting thread before emit_login_status
  // returns.
  EXPECT_EQ(seen, (std::vector<std::string>{"unavailable"}));
  state.unwatch(id);
  emit_login_status(*rig.app);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(SignInResult, AppliedToTheState) {
  LoginData data;
  data.cached[1] = CachedToken{"t", "a", 1};
  data.generation = 7;
  // "cancelled" is the user's own choice and leaves no last error; the next text, a real failure,
  // is kept as one.
  apply_sign_in_result(data, std::unexpected(std::string("cancelled")));
  EXPECT_EQ(data.status, SignInStatus::signedOut);
  EXPECT_FALSE(data.last_error);
  EXPECT_FALSE(data.cached[1]);
  EXPECT_EQ(data.generation, 8u);
  apply_sign_in_result(data, std::unexpected(std::string("no answer from the browser")));
  EXPECT_EQ(data.last_error, "no answer from the browser");
  // The success clears the error of the failed attempt before it. Each of the three results raises
  // the generation, whatever its outcome: 7, 8, 9, 10.
  apply_sign_in_result(data, SignInOutcome{{"Ann", "ann@example.com"}, "r", "id", 99});
  EXPECT_EQ(data.status, SignInStatus::signedIn);
  EXPECT_FALSE(data.last_error);
  ASSERT_TRUE(data.id_token);
  EXPECT_EQ(data.id_token->expiry, 99);
  EXPECT_EQ(data.generation, 10u);
  EXPECT_EQ(missing_token_text(oauth::IdentityProvider::microsoft, "ID token"), "Microsoft sent no ID token");
  // Both sizes are in bytes, so any edit to a page's text, even a space, has to be matched here.
  EXPECT_EQ(sign_in_success_page().size(), 195u);
  EXPECT_EQ(sign_in_failure_page().size(), 172u);
}

}  // namespace
}  // namespace zonte::login
