// AI readiness for every sign-in status and setup: the status word decides whether the setup is
// read at all, the setup decides the reason.

#include "ai/status.h"
#include "ai/testing/ai_rig.h"

#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using nlohmann::json;
using login::SignInStatus;
using testing::AiRig;

json ready(bool account) { return json{{"ready", true}, {"reason", nullptr}, {"account", account}}; }
json not_ready(const std::string& reason) { return json{{"ready", false}, {"reason", reason}, {"account", false}}; }

TEST(AiStatus, EveryStatusAndSetup) {
  // Spelled out instead of taken from kSignInForAi, so a change to the constant's wording fails
  // here.
  const std::string sign_in = "Sign in in Settings to use AI";
  const std::optional<std::string> no_file;
  struct Case {
    SignInStatus status;
    std::optional<std::string> setup;  // none: no ai.json
    json answer;
  };
  // kNoVoiceEndpoint as it looks once ai_setup_status_text has put the file name before it and the
  // advice to restart after it.
  const std::string voice_text = "ai.json: no Azure voice endpoint (voiceLive.endpoint). Fix it, then restart Zonte";
  // A missing ai.json gives the same answers as a hosted setup: ready with account true under
  // unavailable, the no-sign-in text under signedIn. The unknown vendor shows its own error only
  // under signedIn; under unavailable the sign-in text hides it.
  const std::vector<Case> cases = {
      {SignInStatus::unavailable, testing::zonte_setup(), ready(true)},
      {SignInStatus::unavailable, no_file, ready(true)},
      {SignInStatus::unavailable, testing::google_setup(), not_ready(sign_in)},
      {SignInStatus::unavailable, R"({"vendor":"openai"})", not_ready(sign_in)},
      {SignInStatus::signedIn, testing::google_setup(), ready(false)},
      {SignInStatus::signedIn, testing::azure_setup("," + testing::kVoice), ready(false)},
      {SignInStatus::signedIn, testing::azure_setup(), not_ready(voice_text)},
      {SignInStatus::signedIn, testing::zonte_setup(), not_ready("ai.json: a Zonte account has no sign-in. Import the setup file again")},
      {SignInStatus::signedIn, no_file, not_ready("ai.json: a Zonte account has no sign-in. Import the setup file again")},
      {SignInStatus::signedIn, R"({"vendor":"google","google":{}})", not_ready("Add the Google Cloud project (ai.json)")},
      {SignInStatus::signedIn, R"({"vendor":"openai"})", not_ready("ai.json: unknown vendor. Fix it, then restart Zonte")},
      {SignInStatus::signedOut, testing::google_setup(), not_ready(sign_in)},
      {SignInStatus::loading, testing::google_setup(), not_ready(sign_in)},
      {SignInStatus::signingIn, testing::google_setup(), not_ready(sign_in)},
      {SignInStatus::needsSignIn, testing::google_setup(), not_ready(sign_in)},
      // Statuses that do not read the setup answer the same for a hosted account too.
      {SignInStatus::signedOut, testing::zonte_setup(), not_ready(sign_in)},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so no cached setup or status carries over from the case before.
    AiRig rig;
    if (c.setup) rig.write_setup(*c.setup);
    rig.set_status(c.status);
    nlohmann::ordered_json answer = ai_status_get(*rig.app);
    // Parsing into plain json drops the member order, so this compares values only; the order is
    // checked on the ordered answer below.
    EXPECT_EQ(json::parse(answer.dump()), c.answer) << login::status_word(c.status) << " " << c.setup.value_or("-");
    // The members come in the order ready, reason, account.
    std::vector<std::string> keys;
    for (auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ready", "reason", "account"}));
  }
}

// Follows one rig through a changed file: the first call reads and caches the Google setup, the
// second still answers from that cache, and the third sees the new text because the cache was
// dropped in between.
TEST(AiStatus, ASetupReadOnceIsKeptUntilItIsForgotten) {
  AiRig rig;
  rig.write_setup(testing::google_setup());
  rig.set_status(SignInStatus::signedIn);
  EXPECT_EQ(json::parse(ai_status_get(*rig.app).dump()), ready(false));
  // Written directly, since rig.write_setup would also forget the cached setup and the next check
  // would no longer show that it is kept. The temporary stream closes at the end of the statement,
  // so the text is on disk before the next call.
  std::ofstream(rig.app->folders().app_config / "ai.json", std::ios::trunc) << R"({"vendor":"openai"})";
  EXPECT_EQ(json::parse(ai_status_get(*rig.app).dump()), ready(false));
  setup::forget_ai_setup(*rig.app);
  EXPECT_EQ(json::parse(ai_status_get(*rig.app).dump()),
            not_ready("ai.json: unknown vendor. Fix it, then restart Zonte"));
}

}  // namespace
}  // namespace zonte::ai
