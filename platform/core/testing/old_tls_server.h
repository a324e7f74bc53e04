#pragma once
// Test support for the TLS floor: an HTTPS server on 127.0.0.1 that speaks only the TLS versions it
// is given (TLS 1.0 and 1.1 for an outdated server), and a rerun of the test program itself under
// an OpenSSL configuration that allows TLS 1.0, as some systems' does. OpenSSL reads its
// configuration once per process, so the transfers that need it run in that child.

#include "platform/core/child_process.h"
#include "platform/core/testing/https_fake.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zonte::testing {

// Accepts TLS from 1.0 up to `max_version` (0: the newest the library has), answers each request
// "ok" and closes the connection.
class TlsVersionServer {
 public:
  TlsVersionServer(const TestCertificates& certs, int max_version) : context_(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_set_security_level(context_, 0);
    SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context_, max_version);
    SSL_CTX_set_cipher_list(context_, "DEFAULT@SECLEVEL=0");
    SSL_CTX_use_certificate_file(context_, certs.server_pem.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, certs.server_key.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsVersionServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  TlsVersionServer(const TlsVersionServer&) = delete;
  TlsVersionServer& operator=(const TlsVersionServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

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

// Runs this test program again with only the current test, an OpenSSL configuration whose system
// default allows TLS 1.0 at security level 0, and `environment` ("NAME=value" each); gives its exit
// code and everything it wrote, or nothing when it could not be run.
inline std::optional<std::pair<int, std::string>> rerun_under_permissive_tls(const std::filesystem::path& folder,
                                                                             std::vector<std::string> environment) {
  const auto config = folder / "openssl.cnf";
  std::ofstream(config) << "openssl_conf = zonte_conf\n[zonte_conf]\nssl_conf = zonte_ssl\n"
                           "[zonte_ssl]\nsystem_default = zonte_default\n"
                           "[zonte_default]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  environment.push_back("OPENSSL_CONF=" + config.string());
  environment.push_back("PATH=/usr/bin:/bin");
  auto child = ChildProcess::spawn_with_environment(
      std::filesystem::read_symlink("/proc/self/exe"),
      {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, environment);
  if (!child) return std::nullopt;
  child->take_stdin();
  std::string output;
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  for (auto* fd : {&out, &err}) {
    char buffer[4096];
    ssize_t n = 0;
    while (*fd && (n = ::read((*fd)->get(), buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
  for (;;) {
    auto state = child->try_wait();
    if (!state) return std::nullopt;
    if (*state) return std::pair{**state, std::move(output)};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zonte::testing
