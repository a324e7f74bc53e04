/*
 * Feeds setup texts through the derivation and checks the resulting alternative, its reason and
 * the status JSON shown for it. Most tests pass the texts straight to check_login_setup; the last
 * writes real files into a fake app's folder and goes through load_login_config. The helpers build
 * an "ai.json" around a given sign-in block, so each case varies only what it is about.
 */
#include "login/login_config.h"

#include "platform/core/fake_app.h"
#include "setup/build_config.h"
#include "setup/oauth_clients.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

namespace fs = std::filesystem;
using setup::SetupDestination;
using setup::SetupState;

const std::string kTenant = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string kClientGuid = "11111111-2222-3333-4444-555555555555";
const std::string kGoogleClients = R"({"google":{"clientId":"gid","clientSecret":"gsecret"}})";
// Joined from the two ids above, which must stay defined before it: constants in one file are
// initialised in order of definition.
const std::string kMicrosoftClients =
    R"({"microsoft":{"tenantId":")" + kTenant + R"(","clientId":")" + kClientGuid + "\"}}";
// A bare member without outer braces, so that the helpers can splice it in after a comma.
const std::string kStorage = R"("meetingStorage":{"vendor":"azure","account":"acme","container":"meet","audio":true})";

// Storage is always included, which lets the Google test show that the destination leaves it out.
std::string google_ai(const std::string& sign_in) {
  return R"({"vendor":"google","google":{"project":"acme-p"},"signIn":)" + sign_in + "," + kStorage + "}";
}
std::string azure_ai(const std::string& sign_in, bool storage) {
  return R"({"vendor":"azure","azure":{"endpoint":"https://acme.cognitiveservices.azure.com","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral"},"signIn":)" +
         sign_in + (storage ? "," + kStorage : "") + "}";
}

// The placeholder text makes a comparison fail readably when the configuration is not invalid,
// instead of dereferencing a null pointer.
std::string reason_of(const LoginConfig& config) {
  const auto* invalid = std::get_if<LoginInvalid>(&config);
  return invalid ? invalid->reason : "<not invalid>";
}

TEST(LoginConfig, InvalidReasonsInOrder) {
  struct Case {
    std::string ai;
    std::optional<std::string> clients;
    std::string reason;
  };
  // Rows run in the order of the checks: JSON, domain form, missing domain, then clients.
  // "Acme.example" fails for its capital letter and "acme" for having no dot. The bad domain under
  // Azure shows that its form is checked even where a domain is optional. A Google client without
  // a secret gives the same reason as no clients text at all.
  const Case cases[] = {
      {"{", kGoogleClients, "ai.json: not valid JSON"},
      {"{", "{", "ai.json: not valid JSON"},  // both broken: only ai.json is reported
      {google_ai(R"({"domain":"Acme.example"})"), kGoogleClients, std::string(kDomainNotADomain)},
      {azure_ai(R"({"domain":"acme"})", false), kMicrosoftClients, std::string(kDomainNotADomain)},
      {google_ai("{}"), kGoogleClients, std::string(kNoSignInDomain)},
      {google_ai(R"({"domain":"acme.example"})"), R"({"google":{"clientId":"gid"}})", std::string(kNoGoogleSignIn)},
      {google_ai(R"({"domain":"acme.example"})"), std::nullopt, std::string(kNoGoogleSignIn)},
      {azure_ai("{}", false), std::nullopt, std::string(setup::kNoMicrosoftSignIn)},
      {azure_ai("{}", false), R"({"microsoft":{"tenantId":"x","clientId":"y"}})", std::string(setup::kMicrosoftIdsNotGuids)},
  };
  for (const auto& c : cases) {
    auto config = check_login_setup(c.ai, c.clients);
    EXPECT_EQ(reason_of(config), c.reason) << c.ai;
    auto status = setup_status_of(config);
    EXPECT_EQ(status.state, SetupState::invalid);
    // An invalid setup shows no destination, even when the vendor part of it was readable.
    EXPECT_EQ(status.destination, std::nullopt);
  }
}

TEST(LoginConfig, GoogleReadyHidesStorage) {
  // The spaces around the domain are deliberate: the directory below must come out trimmed.
  auto config = check_login_setup(google_ai(R"({"domain":" acme.example "})"), kGoogleClients);
  const auto* ready = std::get_if<LoginReady>(&config);
  ASSERT_NE(ready, nullptr) << reason_of(config);
  EXPECT_EQ(ready->directory, "acme.example");
  EXPECT_EQ(ready->client.client_id, "gid");
  EXPECT_EQ(ready->client.client_secret, "gsecret");
  EXPECT_EQ(ready->provider, oauth::IdentityProvider::google);
  EXPECT_EQ(ready->oauth, oauth::google_cloud_provider("acme.example"));
  auto json = setup::setup_status_json(setup_status_of(config));
  // Comparing the dumped text fixes the order of the members and the explicit nulls as well as the
  // values.
  EXPECT_EQ(json.dump(),
            R"({"state":"ready","reason":null,"destination":{"vendor":"google","host":null,"region":"eu","project":"acme-p",)"
            R"("provider":"google","domain":"acme.example","tenantId":null,"storage":null}})");
}

TEST(LoginConfig, MicrosoftReadyShowsStorageAndTenant) {
  // An empty sign-in block is enough for Microsoft, because the tenant id from the clients text
  // serves as the directory.
  auto config = check_login_setup(azure_ai("{}", true), kMicrosoftClients);
  const auto* ready = std::get_if<LoginReady>(&config);
  ASSERT_NE(ready, nullptr) << reason_of(config);
  EXPECT_EQ(ready->directory, kTenant);
  EXPECT_EQ(ready->client.client_id, kClientGuid);
  // The Microsoft client is built without a secret, unlike the Google one.
  EXPECT_EQ(ready->client.client_secret, std::nullopt);
  EXPECT_EQ(ready->oauth, oauth::microsoft_provider(kTenant).value());
  EXPECT_EQ(setup::setup_destination_json(ready->destination).dump(),
            R"({"vendor":"azure","host":"acme.cognitiveservices.azure.com","region":"swedencentral","project":null,)"
            R"("provider":"microsoft","domain":null,"tenantId":")" + kTenant +
                R"(","storage":{"account":"acme","container":"meet"}})");
  // Stand-in origins reach the provider description.
  auto stand_in = check_login_setup(azure_ai("{}", true), kMicrosoftClients,
                                    oauth::ProviderOrigins::all_at("http://127.0.0.1:9"));
  // std::get throws if the setup is not ready, which fails the test without a separate check.
  EXPECT_TRUE(std::get<LoginReady>(stand_in).oauth.token_url.starts_with("http://127.0.0.1:9/"));
}

TEST(LoginConfig, NoneAndAccount) {
  // The project is missing, and that is reported as none although the Google clients are complete.
  auto none = check_login_setup(R"({"vendor":"google","google":{}})", kGoogleClients);
  EXPECT_TRUE(std::holds_alternative<LoginNone>(none));
  EXPECT_EQ(setup::setup_status_json(setup_status_of(none)).dump(),
            R"({"state":"none","reason":null,"destination":null})");

  // No clients text is needed, since a hosted account is settled before the clients are parsed.
  // The host in the status is the server without its scheme.
  auto account = check_login_setup(
      R"({"vendor":"zonte","zonte":{"server":"https://api.acme.example","site":"https://my.acme.example","key":"k"}})",
      std::nullopt);
  ASSERT_TRUE(std::holds_alternative<LoginAccount>(account));
  EXPECT_EQ(setup::setup_status_json(setup_status_of(account)).dump(),
            R"({"state":"account","reason":null,"destination":{"vendor":"zonte","host":"api.acme.example","region":null,)"
            R"("project":null,"provider":"none","domain":null,"tenantId":null,"storage":null}})");
}

TEST(LoginConfig, LoadFromTheFolder) {
  FakeApp app;
  fs::path folder = app.folders().app_config;
  // No files at all: the build's default hosted account.
  auto config = load_login_config(folder, setup::read_oauth_clients(folder));
  ASSERT_TRUE(std::holds_alternative<LoginAccount>(config));
  std::string_view server = setup::kDefaultAccountServer;
  EXPECT_EQ(std::get<LoginAccount>(config).destination.host, std::string(server.substr(8)));
  // An unresolved folder leads to the same kind of default as an empty one.
  EXPECT_TRUE(std::holds_alternative<LoginAccount>(load_login_config(std::nullopt, std::nullopt)));

  // The writes are asserted because a failed one would leave the default account in place and blur
  // the cause of the next failure.
  ASSERT_TRUE(setup::write_setup_file(folder, "ai.json", azure_ai(R"({"domain":"acme.example"})", false)).has_value());
  ASSERT_TRUE(setup::write_setup_file(folder, "oauth-clients.json", kMicrosoftClients).has_value());
  config = load_login_config(folder, setup::read_oauth_clients(folder));
  ASSERT_TRUE(std::holds_alternative<LoginReady>(config)) << reason_of(config);
  // The domain stays in the destination under Microsoft sign-in, although the directory is then
  // the tenant id.
  EXPECT_EQ(std::get<LoginReady>(config).destination.domain, "acme.example");

  fs::remove(folder / "ai.json");
  // A folder under the file's name exists but cannot be read as a file, so this gives a read error
  // and not the default for a missing file. The file has to be removed first to free the name.
  fs::create_directory(folder / "ai.json");
  EXPECT_EQ(reason_of(load_login_config(folder, std::nullopt)), "ai.json: the file cannot be read");
}

}  // namespace
}  // namespace zonte::login
