/*
 * Checks how "oauth-clients.json" is parsed and read. Two tables feed text straight to the Google
 * and Microsoft parsers, and a last test goes through real files in a fake app's config folder.
 * That last test runs as a sequence in which each write replaces the file left by the step before.
 */
#include "setup/oauth_clients.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zonte::setup {
namespace {

namespace fs = std::filesystem;

const std::string kTenant = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Mixes upper-case and lower-case hex digits, so the table also covers both being accepted.
const std::string kClient = "ABCDEF01-2345-6789-abcd-ef0123456789";

TEST(GoogleClients, Table) {
  struct Case {
    std::optional<std::string> text;
    bool found;
  };
  // Both values must be non-empty strings. The row starting with \xEF\xBB\xBF holds otherwise
  // valid JSON behind a byte order mark, which is enough for it to yield no client.
  const Case cases[] = {
      {R"({"google":{"clientId":"id","clientSecret":"secret"}})", true},
      {R"({"google":{"clientId":"id","clientSecret":""}})", false},
      {R"({"google":{"clientId":"id"}})", false},
      {R"({"google":{"clientId":"","clientSecret":"s"}})", false},
      {R"({"google":{"clientId":1,"clientSecret":"s"}})", false},
      {R"({"microsoft":{"tenantId":"t","clientId":"c"}})", false},
      {"not json", false},
      {"\xEF\xBB\xBF{\"google\":{\"clientId\":\"id\",\"clientSecret\":\"secret\"}}", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto client = parse_google_clients(c.text);
    EXPECT_EQ(client.has_value(), c.found) << c.text.value_or("<none>");
    if (client) {
      EXPECT_EQ(client->client_id, "id");
      EXPECT_EQ(client->client_secret, "secret");
    }
  }
}

TEST(MicrosoftClients, Table) {
  const std::string none(kNoMicrosoftSignIn), guids(kMicrosoftIdsNotGuids);
  // Pastes the ids in without escaping, so they must not contain quotes or backslashes.
  auto file = [](const std::string& tenant, const std::string& client) {
    return R"({"microsoft":{"tenantId":")" + tenant + R"(","clientId":")" + client + "\"}}";
  };
  struct Case {
    std::optional<std::string> text;
    std::string expected;  // "" when the pair is found
  };
  // The `none` rows lack a usable pair of strings; the `guids` rows have both, but one is
  // malformed: wrapped in braces, one digit short, plain words, or of the right length with a
  // final "g" that is not a hex digit.
  const Case cases[] = {
      {file(kTenant, kClient), ""},
      {std::nullopt, none},
      {"", none},
      {"not json", none},
      {R"({"microsoft":{"tenantId":"x"}})", none},
      {R"({"microsoft":{"tenantId":1,"clientId":"c"}})", none},
      {file("{" + kTenant + "}", kClient), guids},
      {file(kTenant.substr(1), kClient), guids},
      {file(kTenant, "not-a-guid"), guids},
      {file("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", kClient), guids},
  };
  for (const auto& c : cases) {
    auto pair = parse_microsoft_clients(c.text);
    if (c.expected.empty()) {
      // Dereferencing the text is fine here, as the one row that expects success has text.
      ASSERT_TRUE(pair.has_value()) << *c.text;
      EXPECT_EQ(*pair, (MicrosoftClients{kTenant, kClient}));  // upper-case hex kept as written
    } else {
      ASSERT_FALSE(pair.has_value()) << c.text.value_or("<none>");
      EXPECT_EQ(pair.error(), c.expected);
    }
  }
}

TEST(OAuthClientsFile, MissingEmptyAndUnreadableFilesHoldNoClients) {
  FakeApp app;
  fs::path folder = app.folders().app_config;
  EXPECT_EQ(read_oauth_clients(std::nullopt), std::nullopt);
  EXPECT_EQ(read_oauth_clients(folder), std::nullopt);
  EXPECT_TRUE(calendar_google_clients(app).empty());

  ASSERT_TRUE(write_setup_file(folder, "oauth-clients.json", "").has_value());
  // An empty file is read successfully as ""; it is the parsers that then find no clients in it.
  EXPECT_EQ(read_oauth_clients(folder), "");
  EXPECT_TRUE(calendar_google_clients(app).empty());
  EXPECT_EQ(parse_microsoft_clients(read_oauth_clients(folder)).error(), kNoMicrosoftSignIn);

  { std::ofstream(folder / "oauth-clients.json") << "{\"google\":{\"clientId\":\"\xFF\",\"clientSecret\":\"s\"}}"; }
  // The JSON around the \xFF byte is well formed, so the encoding check alone turns the file away.
  EXPECT_EQ(read_oauth_clients(folder), std::nullopt);  // not UTF-8

  ASSERT_TRUE(write_setup_file(folder, "oauth-clients.json",
                               R"({"microsoft":{"tenantId":")" + kTenant + R"(","clientId":")" + kClient + "\"}}")
                  .has_value());
  EXPECT_TRUE(calendar_google_clients(app).empty());  // only a Microsoft block

  // The unknown keys "extra" and "other" must not keep the Google client from being found.
  ASSERT_TRUE(write_setup_file(folder, "oauth-clients.json",
                               R"({"google":{"clientId":"id","clientSecret":"secret","extra":1},"other":2})")
                  .has_value());
  auto clients = calendar_google_clients(app);
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].client_id, "id");
}

}  // namespace
}  // namespace zonte::setup
