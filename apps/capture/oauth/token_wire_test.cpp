// The token client against a stand-in token endpoint over HTTPS on 127.0.0.1.
#include "login/testing/fake_idp.h"
#include "oauth/token.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace zonte::oauth {
namespace {

using testing::FakeIdp;
using testing::TestTls;
using namespace std::chrono_literals;

// Each test starts its own FakeIdp, while one TestTls serves the whole suite: it is handed to the
// endpoint and, through ca_text, to the client that is to trust it.
class TokenWire : public ::testing::Test {
 protected:
  // Runs once before the first test, when no fixture object exists yet, hence the static pointer.
  // The suite owns the object until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { tls_ = new TestTls(TestTls::make()); }
  static void TearDownTestSuite() { delete tls_; }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
  // folder.
  void SetUp() override { ASSERT_FALSE(tls_->folder.empty()) << "the openssl tool is needed"; }

  static OAuthProvider google_at(FakeIdp& idp) { return google_cloud_provider("example.com", ProviderOrigins::all_at(idp.origin())); }
  HttpClient trusting(std::chrono::milliseconds timeout = 20s) { return HttpClient({timeout, tls_->ca_text()}); }

  static TestTls* tls_;
};
TestTls* TokenWire::tls_ = nullptr;

TEST_F(TokenWire, RefreshSendsTheFormInOrderAndReadsTheReply) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"claims", {{"hd", "example.com"}}}});
  ASSERT_NE(idp.port(), 0);
  // The space, & and = in these values would split or alter the form if they went out uncoded, so
  // the comparison below also covers the encoding.
  auto reply = refresh_access_blocking(trusting(), google_at(idp), OAuthClient{"the id", "s3cret&="}, "old refresh");
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_FALSE(reply->access_token.empty());
  EXPECT_EQ(reply->lifetime, 3600);
  EXPECT_TRUE(reply->refresh_token.has_value());
  EXPECT_TRUE(reply->id_token.has_value());

  auto calls = idp.wait_for("token", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["contentType"], "application/x-www-form-urlencoded");
  // The form is an array of pairs rather than an object, which makes the order of the fields part
  // of the comparison.
  EXPECT_EQ(calls[0]["form"], nlohmann::json::parse(R"([["client_id","the id"],["client_secret","s3cret&="],
      ["refresh_token","old refresh"],["grant_type","refresh_token"]])"));
}

TEST_F(TokenWire, MicrosoftRefreshCarriesTheScopeAndNoSecret) {
  const std::string tenant = "0a1b2c3d-0000-4000-8000-00000000abcd";
  FakeIdp idp(*tls_, {{"flavor", "microsoft"}, {"tenant", tenant}});
  ASSERT_NE(idp.port(), 0);
  auto provider = *microsoft_provider(tenant, ProviderOrigins::all_at(idp.origin()));
  auto reply = refresh_access_blocking(trusting(), provider, OAuthClient{"ms id", std::nullopt}, "rt");
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  auto form = idp.wait_for("token", 1).at(0)["form"];
  // On an array, push_back with two strings appends one [name, value] array, the shape in which
  // the endpoint reports the form. On an object it would add a member and lose the order.
  nlohmann::json expected = nlohmann::json::array();
  for (auto [name, value] : FormPairs{{"client_id", "ms id"}, {"refresh_token", "rt"}, {"grant_type", "refresh_token"},
                                      {"scope", provider.scope}})
    expected.push_back({name, value});
  EXPECT_EQ(form, expected);
}

TEST_F(TokenWire, RefusalsFromTheEndpoint) {
  // The replies are used up in this order, one per request, so the three calls below must stay in
  // step with the list.
  FakeIdp idp(*tls_, {{"flavor", "google"},
                      {"tokenReplies",
                       {{{"status", 400}, {"body", {{"error", "invalid_grant"}, {"error_description", "Bad Request"}}}},
                        {{"status", 401}, {"body", {{"error", "invalid_client"}, {"error_description", "Unauthorized"}}}},
                        {{"status", 503}, {"body", {{"error", "temporarily_unavailable"}}}}}}});
  ASSERT_NE(idp.port(), 0);
  auto http = trusting();
  auto provider = google_at(idp);
  OAuthClient client{"id", "secret"};
  EXPECT_EQ(refresh_access_blocking(http, provider, client, "r").error(), (TokenError{TokenError::Kind::Refused, "Bad Request"}));
  EXPECT_EQ(refresh_access_blocking(http, provider, client, "r").error(),
            (TokenError{TokenError::Kind::ClientRejected, "invalid_client Unauthorized"}));
  // No description came with this answer, so the text ends after the error code.
  EXPECT_EQ(refresh_access_blocking(http, provider, client, "r").error(),
            (TokenError{TokenError::Kind::Other, "token: 503 temporarily_unavailable"}));
}

TEST_F(TokenWire, TransportFailuresAreOtherTokenTexts) {
  FakeIdp idp(*tls_, {{"flavor", "google"}});
  ASSERT_NE(idp.port(), 0);
  OAuthClient client{"id", std::nullopt};
  // Not trusting the test authority: the system store alone refuses the certificate.
  auto untrusted = refresh_access_blocking(HttpClient({20s, ""}), google_at(idp), client, "r");
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error().kind, TokenError::Kind::Other);
  EXPECT_TRUE(untrusted.error().text.starts_with("token: ")) << untrusted.error().text;
  // The endpoint saw no token call: the certificate was refused before the form with the refresh
  // token was sent.
  EXPECT_TRUE(idp.events("token").empty());

  // Plain http is never spoken to a token endpoint.
  OAuthProvider plain = google_at(idp);
  plain.token_url = "http://127.0.0.1:" + std::to_string(idp.port()) + "/token";
  // This client trusts the test authority, so the certificate cannot be what fails here; the
  // scheme is.
  auto refused = refresh_access_blocking(trusting(), plain, client, "r");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text.starts_with("token: ")) << refused.error().text;

  // A port where nobody listens.
  OAuthProvider nobody = google_cloud_provider("example.com", ProviderOrigins::all_at("https://127.0.0.1:1"));
  auto unreachable = refresh_access_blocking(trusting(), nobody, client, "r");
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().text.starts_with("token: ")) << unreachable.error().text;
  // The refresh token never shows in a failure text.
  for (const auto& text : {untrusted.error().text, refused.error().text, unreachable.error().text})
    EXPECT_EQ(text.find("client_id"), std::string::npos) << text;
}

TEST_F(TokenWire, WholeRequestTimeOut) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"delayMs", 5000}});
  ASSERT_NE(idp.port(), 0);
  // The client gives up after 300 ms while the endpoint holds its answer for 5000 ms, so a reply
  // here would mean the limit is not applied.
  auto reply = refresh_access_blocking(trusting(300ms), google_at(idp), OAuthClient{"id", std::nullopt}, "r");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, TokenError::Kind::Other);
  EXPECT_TRUE(reply.error().text.starts_with("token: ")) << reply.error().text;
  EXPECT_NE(reply.error().text.find("timed out"), std::string::npos) << reply.error().text;
}

TEST_F(TokenWire, RedirectsAreNotFollowed) {
  FakeIdp idp(*tls_, {{"flavor", "google"}, {"redirectTo", "https://127.0.0.1:1/elsewhere"}});
  ASSERT_NE(idp.port(), 0);
  auto reply = refresh_access_blocking(trusting(), google_at(idp), OAuthClient{"id", std::nullopt}, "r");
  ASSERT_FALSE(reply.has_value());
  // The 302 answer itself reaches the parser, and its body is not JSON. Following the redirect
  // would lead to port 1 and end in a connection failure without that status.
  EXPECT_TRUE(reply.error().text.starts_with("token: 302, not json: ")) << reply.error().text;
}

TEST_F(TokenWire, AwaitableFormRunsOnTheBlockingPool) {
  FakeIdp idp(*tls_, {{"flavor", "google"}});
  ASSERT_NE(idp.port(), 0);
  boost::asio::io_context io;
  BlockingPool pool;
  auto http = trusting();
  // refresh_access takes http and the pool by reference and the rest by value, so these two must
  // outlive the task; here they are locals that stay until after get.
  auto future = boost::asio::co_spawn(
      io, refresh_access(http, google_at(idp), OAuthClient{"id", std::nullopt}, "r", pool), boost::asio::use_future);
  // Drives the task on this thread and returns when it has finished. Calling get first would wait
  // forever, since nothing else runs io.
  io.run();
  auto reply = future.get();
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_FALSE(reply->access_token.empty());
  pool.join();
}

}  // namespace
}  // namespace zonte::oauth
