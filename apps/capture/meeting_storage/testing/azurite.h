#pragma once
// The pinned Azurite blob service (deps/node_modules) for end-to-end tests: HTTPS with a
// certificate made at run time for "{account}.blob.core.windows.net" and 127.0.0.1, its OAuth
// check on, one account with a key made at run time, its files in a fresh folder, on a free
// loopback port. Requests reach it under the real host name through a CONNECT_TO route, so the
// code under test builds the same addresses as in production. It ends with the object (and
// with this process: it watches its standard input).

#include "platform/core/child_process.h"
#include "platform/core/https_client.h"
#include "platform/core/testing/https_fake.h"

#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zonte::meeting_storage::testing {

inline std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    value = (value << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(value >> (bits - 6)) & 0x3F];
      bits -= 6;
    }
  }
  if (bits > 0) out += kAlphabet[(value << (6 - bits)) & 0x3F];
  return out;
}

// An access token of the shape the store's OAuth check reads (audience, issuer, times); the
// emulator does not check the signature, so none is made.
inline std::string storage_jwt(std::int64_t valid_for_seconds = 3600) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string tenant = "0b5b5c8e-1d2a-4c1e-9f7a-6a1b2c3d4e5f";
  nlohmann::json claims{{"aud", "https://storage.azure.com"},
                        {"iss", "https://sts.windows.net/" + tenant + "/"},
                        {"tid", tenant},
                        {"oid", "5f0c7e1a-0000-4000-8000-000000000001"},
                        {"nbf", now - 60},
                        {"iat", now - 60},
                        {"exp", now + valid_for_seconds}};
  return base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url(claims.dump()) + "." + base64url("unsigned");
}

inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

class Azurite {
 public:
  explicit Azurite(std::string account) : account_(std::move(account)), certs_(::zonte::testing::TestCertificates::make({account_ + ".blob.core.windows.net"})) {
    if (!certs_.ok()) return;
    workspace_ = make_temp_folder("zonte-azurite-");
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    const std::string account_key = base64(std::string_view(reinterpret_cast<char*>(key), sizeof key));
    // A port found free can be taken before the service binds it: try a few.
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) start(account_key);
  }
  ~Azurite() {
    stop();
    if (!workspace_.empty()) std::filesystem::remove_all(workspace_);
  }
  Azurite(const Azurite&) = delete;
  Azurite& operator=(const Azurite&) = delete;

  // 0 when the service did not come up.
  int port() const { return port_; }
  std::string host() const { return account_ + ".blob.core.windows.net"; }
  std::string ca_text() const { return certs_.ca_text(); }
  std::string connect_to() const { return host() + ":443:127.0.0.1:" + std::to_string(port_); }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  http::ClientOptions client_options() const {
    http::ClientOptions options;
    options.extra_ca_pem = ca_text();
    options.connect_to = {connect_to()};
    return options;
  }

 private:
  static std::string base64(std::string_view bytes) {
    std::string out = base64url(bytes);
    for (char& c : out) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (out.size() % 4 != 0) out += '=';
    return out;
  }

  void start(const std::string& account_key) {
    const int port = free_loopback_port();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("AZURITE_")) environment.emplace_back(*e);
    environment.push_back("AZURITE_ACCOUNTS=" + account_ + ":" + account_key);
    const auto root = ::zonte::testing::source_root();
    auto child = ChildProcess::spawn_with_environment(
        ::zonte::testing::find_program("node"),
        {(root / "apps/capture/meeting_storage/testing/azurite_launch.cjs").string(),
         (root / "deps/node_modules/azurite/dist/src/blob/main.js").string(), "--blobHost", "127.0.0.1", "--blobPort",
         std::to_string(port), "--cert", certs_.server_pem.string(), "--key", certs_.server_key.string(), "--oauth",
         "basic", "--location", workspace_.string(), "--silent", "--disableTelemetry", "--skipApiVersionCheck"},
        environment);
    if (!child) return;
    child_.emplace(std::move(*child));
    stdin_ = *child_->take_stdin();
    readers_.emplace_back([this, fd = std::move(*child_->take_stdout())] { read(fd.get()); });
    readers_.emplace_back([this, fd = std::move(*child_->take_stderr())] { read(fd.get()); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return output_.find("successfully listens") != std::string::npos || ended_ == 2;
    });
    if (output_.find("successfully listens") != std::string::npos) {
      port_ = port;
      return;
    }
    lock.unlock();
    stop();
  }

  void read(int fd) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ++ended_;
    changed_.notify_all();
  }

  void stop() {
    stdin_.reset();
    if (child_) {
      child_->kill();
      for (int i = 0; i < 500; ++i) {
        auto code = child_->try_wait();
        if (!code || *code) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child_.reset();
    }
    for (auto& t : readers_)
      if (t.joinable()) t.join();
    readers_.clear();
    ended_ = 0;
  }

  std::string account_;
  ::zonte::testing::TestCertificates certs_;
  std::filesystem::path workspace_;
  int port_ = 0;
  std::optional<ChildProcess> child_;
  UniqueFd stdin_;
  std::vector<std::thread> readers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  int ended_ = 0;
};

}  // namespace zonte::meeting_storage::testing
