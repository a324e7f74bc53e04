// The TLS floor against a real server that offers only TLS 1.1, on a machine whose OpenSSL
// configuration allows it: without the floor the transfer goes through, with it the handshake is
// refused. The configuration is read once per process, so the transfers run in a child process
// (this test program again, started with that configuration).

#include "platform/core/child_process.h"
#include "platform/core/testing/https_fake.h"
#include "platform/core/tls_floor.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zonte {
namespace {

using testing::TestCertificates;

constexpr const char* kPortVariable = "ZONTE_TLS_FLOOR_TEST_PORT";
constexpr const char* kCaVariable = "ZONTE_TLS_FLOOR_TEST_CA";

// Accepts TLS 1.0 and 1.1 only, answers each request "ok".
class OldTlsServer {
 public:
  explicit OldTlsServer(const TestCertificates& certs) : context_(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_set_security_level(context_, 0);
    SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_1_VERSION);
    SSL_CTX_set_cipher_list(context_, "DEFAULT@SECLEVEL=0");
    SSL_CTX_use_certificate_file(context_, certs.server_pem.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, certs.server_key.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OldTlsServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    }
  }

  SSL_CTX* context_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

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
  if (const char* port = std::getenv(kPortVariable)) {
    // The child, under the permissive configuration.
    const std::string url = "https://127.0.0.1:" + std::string(port) + "/";
    const std::string ca = std::getenv(kCaVariable);
    EXPECT_EQ(fetch(url, ca, false), CURLE_OK) << "the system's own rules allow TLS 1.1 here";
    EXPECT_EQ(fetch(url, ca, true), CURLE_SSL_CONNECT_ERROR);
    return;
  }
  TestCertificates certs = TestCertificates::make();
  ASSERT_TRUE(certs.ok());
  OldTlsServer server(certs);
  const auto config = certs.folder / "openssl.cnf";
  std::ofstream(config) << "openssl_conf = zonte_conf\n[zonte_conf]\nssl_conf = zonte_ssl\n"
                           "[zonte_ssl]\nsystem_default = zonte_default\n"
                           "[zonte_default]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
  auto child = ChildProcess::spawn_with_environment(
      std::filesystem::read_symlink("/proc/self/exe"), {"--gtest_filter=TlsFloor.ATransferRefusesTls11WhereTheSystemWouldAllowIt"},
      {"OPENSSL_CONF=" + config.string(), std::string(kPortVariable) + "=" + std::to_string(server.port()),
       std::string(kCaVariable) + "=" + certs.ca_pem.string(), "PATH=/usr/bin:/bin"});
  ASSERT_TRUE(child);
  child->take_stdin();
  std::string output;
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  for (auto* fd : {&out, &err}) {
    char buffer[4096];
    ssize_t n = 0;
    while (*fd && (n = ::read((*fd)->get(), buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
  std::optional<int> code;
  while (!code) {
    auto state = child->try_wait();
    ASSERT_TRUE(state);
    code = *state;
    if (!code) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(*code, 0) << output;
}

}  // namespace
}  // namespace zonte
