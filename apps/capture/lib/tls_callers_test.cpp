// Every HTTPS client of the program holds the TLS floor itself: on a machine whose OpenSSL
// configuration allows TLS 1.0, each still refuses a server that offers only TLS 1.1, while the
// same request to a server with TLS 1.2 goes through. The configuration is read once per process,
// so the requests run in a child process (this test program again, under that configuration).

#include "apps/capture/lib/plugins.h"
#include "apps/capture/oauth/http_client.h"
#include "apps/capture/shell/update_download.h"
#include "platform/core/fake_app.h"
#include "platform/core/https_client.h"
#include "platform/core/test_network.h"
#include "platform/core/testing/old_tls_server.h"

#include <boost/asio/co_spawn.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>

namespace zonte::capture {
namespace {

using nlohmann::json;
using testing::TestCertificates;
using testing::TlsVersionServer;
using webview::Invocation;
using webview::Reply;

// These three variables carry the server addresses and the CA path from the parent to the child.
// The first also tells the process which role it has: when it is set, the test runs as the child.
constexpr const char* kOldVariable = "ZONTE_TLS_CALLERS_OLD_URL";
constexpr const char* kNewVariable = "ZONTE_TLS_CALLERS_NEW_URL";
constexpr const char* kCaVariable = "ZONTE_TLS_CALLERS_CA";

// One request of a caller: true when the server's "ok" came back.
using Caller = std::function<bool(const std::string& url, const std::filesystem::path& ca_file)>;

bool through_https_client(const std::string& url, const std::filesystem::path& ca_file) {
  boost::asio::io_context io;
  http::ClientOptions options;
  options.extra_ca_pem = testing::read_text_file(ca_file);
  http::Client client(io, std::move(options));
  http::Request request;
  request.url = url;
  std::optional<http::Result> result;
  // The handler runs inside io.run(), which returns once the context has no work left, so `result`
  // can be read afterwards without a lock.
  boost::asio::co_spawn(io, client.send(std::move(request)),
                        [&](std::exception_ptr, http::Result r) { result = std::move(r); });
  io.run();
  // Three layers are checked in turn: the handler ran, the request gave a response rather than an
  // error, and the response is the expected one.
  return result && result->has_value() && (*result)->status == 200 && (*result)->body == "ok";
}

bool through_sign_in_client(const std::string& url, const std::filesystem::path& ca_file) {
  oauth::HttpClient client({.extra_ca_pem = testing::read_text_file(ca_file)});
  auto answer = client.post_form(url, "grant_type=refresh_token");
  return answer && answer->status == 200 && answer->body == "ok";
}

bool through_update_download(const std::string& url, const std::filesystem::path& ca_file) {
  shell::HttpsGet request;
  request.url = url;
  request.ca_file = ca_file;
  auto answer = shell::https_get(request);
  return answer && answer->status == 200 && answer->body == "ok";
}

bool through_page_request(const std::string& url, const std::filesystem::path& ca_file) {
  FakeApp app;
  auto network = std::make_shared<TestNetwork>();
  network->extra_ca_pem = testing::read_text_file(ca_file);
  app.states().manage(std::move(network));
  auto handler = plugin_handler(app, PluginOptions{"0.1.0"});
  // Shared with the reply callback, so the promise lives for as long as the handler keeps that
  // callback. future.get() below blocks until the reply arrives.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  handler(Invocation("plugin:http|fetch", {{"request", {{"url", url}, {"method", "GET"}}}}, "main", std::nullopt,
                     [promise](Reply r) { promise->set_value(std::move(r)); }, nullptr, 1));
  const Reply reply = future.get();
  // The body is not compared on this path; an ok reply with status 200 already means the server
  // was reached. A reply without a status reads as 0 and counts as a refusal.
  return reply.kind == Reply::Kind::ok && reply.value.value("status", 0) == 200;
}

// libcurl aborts a transfer when the write callback returns a count other than the bytes it was
// given, so the full size is returned. Without a callback the body would go to standard output.
std::size_t drop_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A bare handle, which follows the system's rules.
bool through_bare_handle(const std::string& url, const std::filesystem::path& ca_file) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &drop_body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // The HTTP status plays no part here: CURLE_OK says that the handshake and the transfer
  // completed, which is what the control check needs.
  return code == CURLE_OK;
}

TEST(TlsFloor, EveryHttpsClientRefusesAServerOfferingOnlyTls11) {
  if (const char* old_url = std::getenv(kOldVariable)) {
    // The child, under the permissive configuration.
    const std::string new_url = std::getenv(kNewVariable);
    const std::filesystem::path ca = std::getenv(kCaVariable);
    // The control for the whole test: if the bare handle were refused too, the refusals below
    // would say nothing about the callers' own floor. ASSERT stops the child here in that case.
    ASSERT_TRUE(through_bare_handle(old_url, ca)) << "the system's own rules allow TLS 1.1 here";
    const std::vector<std::pair<const char*, Caller>> callers = {
        {"the HTTPS client", through_https_client},
        {"the sign-in client", through_sign_in_client},
        {"the update download", through_update_download},
        {"the pages' web requests", through_page_request},
    };
    for (const auto& [name, send] : callers) {
      // The same caller and CA must succeed here, so that the refusal on the next line comes from
      // the protocol version and not from a wrong certificate or a broken request.
      EXPECT_TRUE(send(new_url, ca)) << name << " reaches a TLS 1.2 server";
      EXPECT_FALSE(send(old_url, ca)) << name << " refuses a TLS 1.1 server";
    }
    // The child ends here; going on would start servers and another child from within the child.
    return;
  }
  TestCertificates certs = TestCertificates::make();
  ASSERT_TRUE(certs.ok());
  // Both servers belong to the parent and must stay up until the child has finished its requests.
  TlsVersionServer old_server(certs, TLS1_1_VERSION);
  TlsVersionServer new_server(certs, TLS1_2_VERSION);
  auto child = testing::rerun_under_permissive_tls(
      certs.folder, {std::string(kOldVariable) + "=" + old_server.url(),
                     std::string(kNewVariable) + "=" + new_server.url(),
                     std::string(kCaVariable) + "=" + certs.ca_pem.string()});
  ASSERT_TRUE(child);
  // A failed expectation in the child makes its test program exit with a nonzero code; the second
  // member of the pair is printed to show why.
  EXPECT_EQ(child->first, 0) << child->second;
}

}  // namespace
}  // namespace zonte::capture
