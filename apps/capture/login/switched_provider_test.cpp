// Saving a new sign-in deletes the refresh token a sign-in of the other provider left behind.

#include "login/saved_sign_in.h"
#include "login/sign_in.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

TEST(SwitchedProvider, ANewSignInDeletesTheOtherProvidersSavedSignIn) {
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
  ASSERT_TRUE(google);
  EXPECT_FALSE(google->has_value());
  auto microsoft = read_stored_login(store, kMicrosoftAccount);
  ASSERT_TRUE(microsoft && microsoft->has_value());
  EXPECT_EQ((*microsoft)->refresh_token, "microsoft-rt");

  // A failed save deletes nothing.
  ASSERT_TRUE(save_saved_sign_in(store, oauth::IdentityProvider::google, {"ann@acme.test", "Ann", "google-rt"}, "acme.test"));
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
