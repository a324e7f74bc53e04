// The TLS floor against a real server that offers only TLS 1.1, on a machine whose OpenSSL
// configuration allows it: without the floor the transfer goes through, with it the handshake is
// refused. The configuration is read once per process, so the transfers run in a child process
// (this test program again, started with that configuration).

#include "platform/core/testing/old_tls_server.h"
#include "platform/core/tls_floor.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zonte {
namespace {

using testing::TestCertificates;
using testing::TlsVersionServer;

constexpr const char* kUrlVariable = "ZONTE_TLS_FLOOR_TEST_URL";
constexpr const char* kCaVariable = "ZONTE_TLS_FLOOR_TEST_CA";

std::size_t drop_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

CURLcode fetch(const std::string& url, const std::string& ca_file, bool floor) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &drop_body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (floor) require_tls_floor(h);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  return code;
}

TEST(TlsFloor, ATransferRefusesTls11WhereTheSystemWouldAllowIt) {
  if (const char* url = std::getenv(kUrlVariable)) {
    // The child, under the permissive configuration.
    const std::string ca = std::getenv(kCaVariable);
    EXPECT_EQ(fetch(url, ca, false), CURLE_OK) << "the system's own rules allow TLS 1.1 here";
    EXPECT_EQ(fetch(url, ca, true), CURLE_SSL_CONNECT_ERROR);
    return;
  }
  TestCertificates certs = TestCertificates::make();
  ASSERT_TRUE(certs.ok());
  TlsVersionServer server(certs, TLS1_1_VERSION);
  auto child = testing::rerun_under_permissive_tls(
      certs.folder, {std::string(kUrlVariable) + "=" + server.url(), std::string(kCaVariable) + "=" + certs.ca_pem.string()});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->first, 0) << child->second;
}

}  // namespace
}  // namespace zonte
