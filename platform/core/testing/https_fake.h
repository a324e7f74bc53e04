#pragma once
// Test support for outside calls: a certificate authority and a server certificate made with the
// openssl tool when the test runs (nothing of it is committed), and https_fake.mjs, a scripted
// HTTPS server on 127.0.0.1 that reports every request it gets.

#include "platform/core/child_process.h"
#include "platform/core/fake_app.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zonte::testing {

inline std::filesystem::path find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline std::filesystem::path source_root() {
  const char* source = std::getenv("ZONTE_SOURCE_DIR");
  return source ? std::filesystem::path(source) : std::filesystem::path(__FILE__).parent_path() / "../../..";
}

// Runs a tool to its end, its output read and dropped; true when it exited with 0.
inline bool run_tool(std::string_view program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(find_program(program), args);
  if (!child) return false;
  child->take_stdin();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  for (auto* fd : {&out, &err}) {
    char buf[4096];
    while (*fd && ::read((*fd)->get(), buf, sizeof buf) > 0) {
    }
  }
  for (;;) {
    auto code = child->try_wait();
    if (!code) return false;
    if (*code) return **code == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A test authority and a certificate for 127.0.0.1 and the given host names.
struct TestCertificates {
  std::filesystem::path folder, ca_pem, server_key, server_pem;

  static TestCertificates make(const std::vector<std::string>& host_names = {}) {
    TestCertificates c;
    auto dir = make_temp_folder("zonte-tls-");
    auto p = [&](const char* name) { return (dir / name).string(); };
    {
      std::ofstream ext(dir / "server.ext");
      ext << "subjectAltName=IP:127.0.0.1";
      for (const auto& host : host_names) ext << ",DNS:" << host;
      ext << "\nbasicConstraints=CA:FALSE\n";
    }
    bool ok = run_tool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                                   "/CN=zonte test authority"}) &&
              run_tool("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                   "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
              run_tool("openssl", {"x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                                   "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile",
                                   p("server.ext")});
    if (!ok) {
      std::filesystem::remove_all(dir);
      return c;
    }
    c.folder = dir;
    c.ca_pem = dir / "ca.pem";
    c.server_key = dir / "server.key";
    c.server_pem = dir / "server.pem";
    return c;
  }

  bool ok() const { return !folder.empty(); }
  std::string ca_text() const { return read_text_file(ca_pem); }

  TestCertificates() = default;
  TestCertificates(TestCertificates&& o) noexcept
      : folder(std::exchange(o.folder, {})), ca_pem(o.ca_pem), server_key(o.server_key), server_pem(o.server_pem) {}
  TestCertificates& operator=(TestCertificates&&) = delete;
  ~TestCertificates() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

// https_fake.mjs with a script of replies.
class HttpsFake {
 public:
  // `more`: further members of the server's configuration (such as "changeFile").
  HttpsFake(const TestCertificates& certs, nlohmann::json replies, nlohmann::json fallback = nullptr,
            nlohmann::json more = nlohmann::json::object()) {
    nlohmann::json config{{"key", certs.server_key.string()}, {"cert", certs.server_pem.string()},
                          {"replies", std::move(replies)}};
    if (!fallback.is_null()) config["fallback"] = std::move(fallback);
    config.update(more);
    auto child = ChildProcess::spawn(find_program("node"),
                                     {(source_root() / "platform/core/testing/https_fake.mjs").string(), config.dump()});
    if (!child) return;
    child_.emplace(std::move(*child));
    stdin_ = *child_->take_stdin();
    auto out = child_->take_stdout();
    reader_ = std::thread([this, fd = std::move(*out)] { read_lines(fd.get()); });
    // What the server says on its error stream shows in the test's output.
    errors_ = std::thread([fd = std::move(*child_->take_stderr())] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) [[maybe_unused]] auto w = ::write(2, buf, n);
    });
  }
  ~HttpsFake() {
    stdin_.reset();  // the server ends with its input
    if (child_) {
      for (int i = 0; i < 200; ++i) {
        auto code = child_->try_wait();
        if (!code || *code) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child_->kill();
      child_->try_wait();
    }
    if (reader_.joinable()) reader_.join();
    if (errors_.joinable()) errors_.join();
  }

  // The port once the server listens; 0 when it did not start within the time-out.
  // A node server starts in a second on an idle machine; a loaded one can take far longer.
  int port(std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    auto listening = wait_for("listening", 1, timeout);
    return listening.empty() ? 0 : listening[0]["port"].get<int>();
  }
  std::string origin() { return "https://127.0.0.1:" + std::to_string(port()); }
  // A CONNECT_TO entry that sends `host`:443 to this server.
  std::string connect_to(std::string_view host) { return std::string(host) + ":443:127.0.0.1:" + std::to_string(port()); }

  std::vector<nlohmann::json> wait_for(std::string_view kind, size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return of_kind(kind).size() >= count || ended_; });
    return of_kind(kind);
  }
  std::vector<nlohmann::json> events(std::string_view kind) {
    std::lock_guard lock(mutex_);
    return of_kind(kind);
  }
  std::vector<nlohmann::json> requests() { return events("request"); }

 private:
  std::vector<nlohmann::json> of_kind(std::string_view kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  void read_lines(int fd) {
    std::string pending;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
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

  std::optional<ChildProcess> child_;
  UniqueFd stdin_;
  std::thread reader_, errors_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
  bool ended_ = false;
};

}  // namespace zonte::testing
