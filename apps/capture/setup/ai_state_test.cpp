/*
 * Exercises the setup cache through the App-level functions, with real files written into a fake
 * app's config folder. The usual pattern is to load, change the file on disk, load again and
 * compare, which shows whether the second answer came from the cache or from the disk. A last test
 * checks the permissions and the temporary file of write_setup_file, which the other tests use to
 * put "ai.json" in place.
 */
#include "setup/ai_state.h"

#include "platform/core/fake_app.h"
#include "setup/build_config.h"
#include "setup/oauth_clients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace zonte::setup {
namespace {

namespace fs = std::filesystem;

class AiStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the first ai_setup call, which looks the AiState up in the app.
    app_.states().manage(std::make_shared<AiState>());
    folder_ = app_.folders().app_config;
  }
  // ASSERT_TRUE leaves only this helper: after a failed write the test is marked as failed but its
  // body carries on.
  void write_ai(const std::string& text) { ASSERT_TRUE(write_setup_file(folder_, "ai.json", text).has_value()); }

  FakeApp app_;
  fs::path folder_;
};

TEST_F(AiStateTest, NoFileGivesTheBuiltInHostedAccount) {
  auto vendor = ai_setup(app_);
  ASSERT_TRUE(vendor.has_value());
  EXPECT_EQ(std::get<ZonteVendor>(*vendor), (ZonteVendor{std::string(kDefaultAccountServer),
                                                         std::string(kDefaultAccountSite)}));
  // Without a resolvable folder the default applies too.
  AiState state;
  // A fresh AiState is needed here, as the one in `app_` already holds a result and would not look
  // at the folder.
  EXPECT_TRUE(std::holds_alternative<ZonteVendor>(state.load(std::nullopt)->vendor));
}

TEST_F(AiStateTest, ResultIsKeptUntilForgotten) {
  write_ai("{not json");
  EXPECT_EQ(load_ai_setup(app_).error(), SetupError::text("not valid JSON"));
  write_ai(R"({"vendor":"google","google":{"project":"acme"},"signIn":{"domain":"acme.example"}})");
  EXPECT_EQ(load_ai_setup(app_).error(), SetupError::text("not valid JSON"));  // mended on disk: still cached
  forget_ai_setup(app_);
  auto loaded = load_ai_setup(app_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(std::get<GoogleVendor>(loaded->vendor).project, "acme");
  write_ai(R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example"}})");
  EXPECT_EQ(std::get<GoogleVendor>(ai_setup(app_).value()).project, "acme");  // a good result is kept too
}

TEST_F(AiStateTest, MissingProjectIsReadAgainEachTime) {
  write_ai(R"({"vendor":"google","google":{}})");
  EXPECT_TRUE(ai_setup(app_).error().is_missing_project());
  EXPECT_TRUE(ai_setup(app_).error().is_missing_project());
  write_ai(R"({"vendor":"google","google":{"project":"later"}})");
  EXPECT_EQ(std::get<GoogleVendor>(ai_setup(app_).value()).project, "later");
}

TEST_F(AiStateTest, UnreadableFileIsKeptAsFailure) {
  // An absent file would give the built-in default, so a directory of that name is used to make
  // the read itself fail.
  fs::create_directories(folder_ / "ai.json");  // a folder where the file should be
  EXPECT_EQ(ai_setup(app_).error(), SetupError::text("the file cannot be read"));
  fs::remove(folder_ / "ai.json");
  EXPECT_EQ(ai_setup(app_).error(), SetupError::text("the file cannot be read"));
  forget_ai_setup(app_);
  { std::ofstream(folder_ / "ai.json") << "{\"vendor\":\"zonte\",\"zonte\":{\"server\":\"https://x.y\"},\"n\":\"\xFF\"}"; }
  // The expected text equals the earlier cached error, so only the forget above makes this check
  // depend on the new bytes.
  EXPECT_EQ(ai_setup(app_).error(), SetupError::text("the file cannot be read"));  // not UTF-8
}

TEST_F(AiStateTest, ConcurrentFirstCallsShareOneResult) {
  write_ai(R"({"vendor":"azure","azure":{"endpoint":"https://acme.cognitiveservices.azure.com","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral"}})");
  // Sized up front: each thread writes just its own element, and the vector never reallocates
  // under them.
  std::vector<std::expected<AiVendor, SetupError>> results(16);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = ai_setup(app_); });
  // Rewriting the file while they run shows whether anyone read it after the first load.
  write_ai(R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example"}})");
  for (auto& t : threads) t.join();
  // Either file may win the race with the first load, so the test compares the results with each
  // other and not with a fixed vendor.
  const auto first = results[0];
  for (const auto& r : results) EXPECT_EQ(r, first);
  EXPECT_EQ(ai_setup(app_), first);
}

TEST(SetupFiles, WrittenPrivatelyWithHiddenTemp) {
  FakeApp app;
  fs::path folder = app.folders().app_config;
  ASSERT_TRUE(write_setup_file(folder, "oauth-clients.json", R"({"google":{"clientSecret":"s"}})").has_value());
  struct stat st{};
  ASSERT_EQ(::stat((folder / "oauth-clients.json").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(folder / ".oauth-clients.json.tmp"));
}

}  // namespace
}  // namespace zonte::setup
