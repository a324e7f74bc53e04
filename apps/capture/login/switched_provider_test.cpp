// Saving a new sign-in leaves the other provider's saved sign-in on disk, so switching the setup
// back to that provider finds it again.

#include "login/saved_sign_in.h"
#include "login/sign_in.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

TEST(SwitchedProvider, ANewSignInKeepsTheOtherProvidersSavedSignIn) {
  FakeApp app;
  SignInStore store;
  store.init(app.folders().app_config / "saved-sign-in", Sealing::for_user(app.folders().app_data));
  LoginStateOptions options;
  options.store = &store;
  LoginState state(options);
  ASSERT_TRUE(save_saved_sign_in(store, oauth::IdentityProvider::google, {"ann@acme.test", "Ann", "google-rt"}, "acme.test"));

  SignInConfig config;
  config.provider = oauth::IdentityProvider::microsoft;
  config.directory = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  SignInResult result = SignInOutcome{{"Ann", "ann@acme.test"}, "microsoft-rt", "id", 0};
  ASSERT_TRUE(save_new_sign_in(state, config, result));

  auto google = read_stored_login(store, kGoogleAccount);
  ASSERT_TRUE(google && google->has_value());
  EXPECT_EQ((*google)->refresh_token, "google-rt");
  // Switching back: the Google setup's next load finds its sign-in, checked against the same domain.
  auto back = read_saved_sign_in(store, oauth::IdentityProvider::google);
  ASSERT_TRUE(back && back->has_value());
  SignInConfig google_config;
  google_config.provider = oauth::IdentityProvider::google;
  google_config.directory = "acme.test";
  EXPECT_FALSE(saved_directory_mismatch(google_config, **back));
  auto microsoft = read_stored_login(store, kMicrosoftAccount);
  ASSERT_TRUE(microsoft && microsoft->has_value());
  EXPECT_EQ((*microsoft)->refresh_token, "microsoft-rt");

  // A failed save is reported and touches nothing either.
  SignInStore unready;
  LoginStateOptions broken;
  broken.store = &unready;
  LoginState other(broken);
  SignInResult again = SignInOutcome{{"Ann", "ann@acme.test"}, "rt", "id", 0};
  EXPECT_FALSE(save_new_sign_in(other, config, again));
  EXPECT_TRUE(read_stored_login(store, kGoogleAccount)->has_value());
}

}  // namespace
}  // namespace zonte::login
