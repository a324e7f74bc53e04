#pragma once
// Test support: runs fake_idp.mjs (oauth2-mock-server behind Google's or Microsoft's endpoint
// paths, HTTPS on 127.0.0.1) and collects what it reports.

#include "login/testing/child.h"
#include "login/testing/test_tls.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace zonte::testing {

class FakeIdp {
 public:
  // `config` takes flavor, tenant, claims, authorizeError, tokenReplies, delayMs, holdTokens, redirectTo.
  FakeIdp(const TestTls& tls, nlohmann::json config) {
    const char* source = std::getenv("ZONTE_SOURCE_DIR");
    // Without CTest's variable, the source tree is four folders above this header.
    std::filesystem::path root =
        source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path() / "../../../..";
    config["modulePath"] = (root / "deps/node_modules/oauth2-mock-server/dist/index.mjs").string();
    config["key"] = tls.server_key.string();
    config["cert"] = tls.server_pem.string();
    started_ = Child::start(child_, {"node", (root / "apps/capture/login/testing/fake_idp.mjs").string(), config.dump()});
    if (started_) reader_ = std::thread([this] { read_lines(); });
  }
  ~FakeIdp() {
    child_.terminate();
    if (reader_.joinable()) reader_.join();
  }

  // The port once the server listens; 0 when it did not start within the time-out.
  // A node server starts in a second on an idle machine; a loaded one can take far longer.
  int port(std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    auto listening = wait_for("listening", 1, timeout);
    return listening.empty() ? 0 : listening[0]["port"].get<int>();
  }
  std::string origin() { return "https://127.0.0.1:" + std::to_string(port()); }

  // Waits until `count` events of `kind` arrived; gives those that did.
  std::vector<nlohmann::json> wait_for(std::string_view kind, size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return of_kind(kind).size() >= count || ended_; });
    return of_kind(kind);
  }
  // With holdTokens: answers the token requests held so far. The stand-in then says "released",
  // after every line it wrote before, so waiting for it also waits for those.
  bool release_tokens() {
    static constexpr std::string_view line = "release\n";
    return ::write(child_.stdin_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  std::vector<nlohmann::json> events(std::string_view kind) {
    std::lock_guard lock(mutex_);
    return of_kind(kind);
  }

 private:
  std::vector<nlohmann::json> of_kind(std::string_view kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  void read_lines() {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(child_.stdout_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        auto line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        std::lock_guard lock(mutex_);
        events_.push_back(nlohmann::json::parse(line, nullptr, false));
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  Child child_;
  bool started_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
  bool ended_ = false;
};

}  // namespace zonte::testing
