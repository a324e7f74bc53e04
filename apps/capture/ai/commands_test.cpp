// The one-shot commands before and around the provider call: the setup, the image checks in
// their order, the vendor choice, and the empty summary that asks no provider.

#include "ai/commands.h"
#include "ai/testing/ai_rig.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using testing::AiRig;
using testing::HttpsFake;
using testing::ScriptedTokens;

// Runs a coroutine on the app's runtime and blocks the test thread until it ends; an exception
// thrown inside it comes out of get(). There is no time limit here, so a command that never
// finishes hangs the test.
template <class T>
T run(App& app, asio::awaitable<T> task) {
  return asio::co_spawn(app.runtime(), std::move(task), asio::use_future).get();
}

// Every line gets the same time, "10:00", and an empty third field, so only the texts differ
// between tests.
SummaryRequest summary(std::vector<std::string> texts) {
  SummaryRequest r;
  for (auto& t : texts) r.lines.push_back({"10:00", std::move(t), std::nullopt});
  r.lang_name = "English";
  return r;
}

DescribeRequest describe(std::string image, std::string mime, ImageKind kind = ImageKind::photo) {
  DescribeRequest r;
  r.image_base64 = std::move(image);
  r.mime = std::move(mime);
  r.lang_name = "English";
  r.kind = kind;
  return r;
}

// A fixture whose two helpers call the real commands with the rig's test options, so each request
// meant for a provider lands at the fake and each token comes from the script.
class AiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.certs.ok());
    ASSERT_GT(fake.port(), 0);
  }
  std::expected<json, std::string> summarize(const SummaryRequest& r) {
    return run(*rig.app, ai_summarize(*rig.app, r, rig.options(fake, tokens)));
  }
  std::expected<json, std::string> describe_image(const DescribeRequest& r) {
    return run(*rig.app, ai_describe_image(*rig.app, r, rig.options(fake, tokens)));
  }

  // Declared before the fake, whose initializer uses the rig's certificates; members are built in
  // this order.
  AiRig rig;
  // One body holds both "candidates" and "choices", so the same canned 200 reads as "said" for
  // Google and for Azure.
  HttpsFake fake{rig.certs, nlohmann::json::array(),
                 json{{"status", 200},
                      {"body", json{{"candidates", {{{"content", {{"parts", {{{"text", "said"}}}}}}}}},
                                    {"choices", {{{"message", {{"content", "said"}}}}}}}
                                   .dump()}}};
  std::shared_ptr<ScriptedTokens> tokens = ScriptedTokens::make({ScriptedTokens::ok("tok-1")});
};

TEST_F(AiCommands, SummaryWithoutSpokenLinesIsEmptyWhateverTheVendor) {
  for (const std::string& setup : {testing::google_setup(), testing::azure_setup(""), testing::zonte_setup()}) {
    rig.write_setup(setup);
    // The second set holds only white space, including the ideographic space U+3000, so blankness
    // has to be judged by Unicode rules and not by ASCII ones.
    for (const auto& lines : {std::vector<std::string>{}, std::vector<std::string>{" \t", "\n\u3000"}}) {
      auto answer = summarize(summary(lines));
      ASSERT_TRUE(answer) << setup << answer.error();
      EXPECT_EQ(*answer, "");
    }
  }
  // Checked once after all six calls: neither the network nor the token source was touched.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(tokens->forces().empty());
  // The setup is read first: a broken one is reported even so.
  rig.write_setup(R"({"vendor":"google","google":{"project":" "}})");
  EXPECT_EQ(summarize(summary({})).error(), "Add the Google Cloud project (ai.json)");
  rig.write_setup(R"({"vendor":"openai"})");
  EXPECT_EQ(summarize(summary({})).error(), "ai.json: unknown vendor. Fix it, then restart Zonte");
}

TEST_F(AiCommands, VendorsWithoutAiHereAnswerWithTheirTexts) {
  rig.write_setup(testing::zonte_setup());
  EXPECT_EQ(summarize(summary({"hello"})).error(), "A Zonte account does its AI on the account's server");
  EXPECT_EQ(describe_image(describe("aGk=", "image/png")).error(), "A Zonte account does its AI on the account's server");
  // No setup file: the built-in hosted account.
  std::filesystem::remove(rig.app->folders().app_config / "ai.json");
  // The setup is cached, so removing the file has no effect until the cached copy is dropped too.
  setup::forget_ai_setup(*rig.app);
  EXPECT_EQ(summarize(summary({"hello"})).error(), "A Zonte account does its AI on the account's server");
  // This setup has no chat model, yet it gave an empty summary in the test above: the check for
  // spoken lines comes before the check for a model.
  rig.write_setup(testing::azure_setup(""));
  EXPECT_EQ(summarize(summary({"hello"})).error(), "No chat model in the setup files");
  EXPECT_EQ(describe_image(describe("aGk=", "image/png")).error(), "No chat model in the setup files");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiCommands, ImageChecksComeBeforeTheVendorInTheirOrder) {
  struct Case {
    std::string image, mime, text;
  };
  // The limit counts base64 characters, not image bytes: 819,200 pass and 819,201 are refused.
  const std::string at_limit(kImageBase64Limit, 'A');
  const std::string over_limit(kImageBase64Limit + 1, 'A');
  for (const std::string& setup : {testing::zonte_setup(), testing::google_setup()}) {
    rig.write_setup(setup);
    // The first two cases also carry a bad type, so their texts show which check wins. The last
    // four show that the type must match exactly: no other case, alias or leading space. Under the
    // hosted setup these texts also prove that the vendor is looked at later.
    for (const Case& c : {Case{"", "text/plain", "There is no image to describe"},
                          Case{over_limit, "text/plain", "The photo is too large"},
                          Case{"aGk=", "image/PNG", "That kind of file cannot be described"},
                          Case{"aGk=", "image/jpg", "That kind of file cannot be described"},
                          Case{"aGk=", "image/webp", "That kind of file cannot be described"},
                          Case{"aGk=", " image/png", "That kind of file cannot be described"}}) {
      EXPECT_EQ(describe_image(describe(c.image, c.mime)).error(), c.text) << c.mime;
    }
  }
  EXPECT_TRUE(fake.requests().empty());
  // At the limit, and any bytes under "image/png", go to the provider as they came.
  auto answer = describe_image(describe(at_limit, "image/png", ImageKind::screenshot));
  // The loop left the Google setup in place, so this call reaches the fake.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"text":"said"})");
  json body = json::parse(fake.wait_for("request", 1).at(0)["body"].get<std::string>());
  EXPECT_EQ(body["contents"][0]["parts"][0]["inlineData"]["data"], at_limit);
  // 4096 is the screenshot limit; a photo would ask for 2048.
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 4096);
}

TEST_F(AiCommands, PhotoAndScreenshotTakeTheirLimitsOnBothProviders) {
  rig.write_setup(testing::azure_setup());
  ASSERT_TRUE(describe_image(describe("aGk=", "image/jpeg")));
  ASSERT_TRUE(describe_image(describe("aGk=", "image/jpeg", ImageKind::screenshot)));
  // The two calls ran one after the other, so the first request seen is the photo and the second
  // the screenshot.
  auto seen = fake.wait_for("request", 2);
  ASSERT_EQ(seen.size(), 2u);
  json photo = json::parse(seen[0]["body"].get<std::string>());
  EXPECT_EQ(photo["max_completion_tokens"], 2048);
  // Azure takes the image as a data URL, put together from the type and the untouched base64 text.
  EXPECT_EQ(photo["messages"][1]["content"][0]["image_url"]["url"], "data:image/jpeg;base64,aGk=");
  EXPECT_EQ(json::parse(seen[1]["body"].get<std::string>())["max_completion_tokens"], 4096);
}

}  // namespace
}  // namespace zonte::ai
