#include "apps/capture/lib/capabilities.h"

#include "apps/capture/lib/plugins.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace zonte::capture {
namespace {

using nlohmann::json;
using webview::Invocation;
using webview::RawBody;
using webview::Reply;

TEST(Capabilities, OnlyTheMainWindowReachesThePluginCommandsThePagesCall) {
  struct Case {
    std::string window, command;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "plugin:fs|write_text_file", true},  {"main", "plugin:fs|mkdir", true},
      {"main", "plugin:http|fetch", true},          {"main", "plugin:opener|open_path", true},
      {"main", "plugin:app|version", true},         {"main", "plugin:path|document_dir", true},
      {"panel", "plugin:fs|write_text_file", false}, {"panel", "plugin:http|fetch", false},
      {"panel", "plugin:opener|open_url", false},   {"panel", "plugin:path|document_dir", false},
      {"detect", "plugin:app|version", false},      {"main", "plugin:updater|check", false},
      {"panel", "plugin:updater|check", false},     {"main", "plugin:fs|remove", false},
      {"main", "plugin:fs|stat", false},            {"main", "plugin:fs|truncate", false},
      {"main", "plugin:fs|copy_file", false},       {"main", "plugin:fs|read_dir", false},
      {"main", "plugin:store|load", false},         {"main", "plugin:shell|execute", false},
      {"main", "plugin:FS|mkdir", false},           {"main", "plugin:fs|mkdir ", false},
      // The program's own commands are open to every window.
      {"panel", "setup_check", true},               {"detect", "quit_app", true},
  };
  for (const Case& c : cases) {
    auto refusal = check_plugin_command(c.window, c.command);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.window << " " << c.command;
  }
  auto gate = plugin_gate();
  EXPECT_EQ(gate("panel", "plugin:fs|mkdir"), json("plugin:fs|mkdir not allowed on window panel"));
  EXPECT_FALSE(gate("main", "plugin:fs|mkdir"));
}

class FsScopeTest : public ::testing::Test {
 protected:
  FakeApp app;
  std::filesystem::path docs = app.folders().documents;
  std::filesystem::path zonte = docs / "Zonte";
  void SetUp() override {
    std::filesystem::create_directories(zonte / "events" / "m1");
    std::filesystem::create_directories(docs / "Private");
    std::filesystem::create_symlink(docs / "Private", zonte / "escape");
    std::filesystem::create_symlink(docs / "Private" / "secret.txt", zonte / "events" / "link.txt");
  }
};

TEST_F(FsScopeTest, PathsAreMadeCanonicalBeforeTheScopeMatch) {
  struct Case {
    std::string path;
    std::optional<std::string> base;
    FsScope scope;
    bool allowed;
  };
  const std::string abs = zonte.string();
  const std::vector<Case> cases = {
      {"Zonte/events/m1/notes.txt", "document", FsScope::zonte_tree, true},
      {"Zonte/a/b/c/transcript.txt", "document", FsScope::zonte_tree, true},
      {abs + "/events/m1/notes.txt", std::nullopt, FsScope::zonte_tree, true},
      {"Zonte", "document", FsScope::zonte_tree_and_root, true},
      {"Zonte", "document", FsScope::zonte_tree, false},
      {"notes.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/../notes.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/../../Private/x", "document", FsScope::zonte_tree, false},
      {"Zonte/%2e%2e/Private/x", "document", FsScope::zonte_tree, false},
      {"Zonte/%2E%2E/%2e%2e/etc/passwd", "document", FsScope::zonte_tree, false},
      {"Zonte/events/%2e%2e/m1/ok.txt", "document", FsScope::zonte_tree, true},
      {"Zonte/escape/x.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/link.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/bad%zz", "document", FsScope::zonte_tree, false},
      {"Zonte/trailing%2", "document", FsScope::zonte_tree, false},
      {"Zonte/nul%00.txt", "document", FsScope::zonte_tree, false},
      {"Zonte/events/m1/notes.txt", std::nullopt, FsScope::zonte_tree, false},  // relative without a base
      {"Zonte/events/m1/notes.txt", "appdata", FsScope::zonte_tree, false},
      {"/etc/passwd", "document", FsScope::zonte_tree, false},
      {docs.string() + "/ZonteX/a.txt", std::nullopt, FsScope::zonte_tree, false},
      {"", "document", FsScope::zonte_tree, false},
  };
  for (const Case& c : cases) {
    auto base = c.base ? std::optional<std::string_view>(*c.base) : std::nullopt;
    auto resolved = scoped_path(app.folders(), c.path, base, c.scope);
    EXPECT_EQ(resolved.has_value(), c.allowed) << c.path << " -> " << (resolved ? resolved->string() : resolved.error());
    if (resolved) {
      EXPECT_EQ(resolved->lexically_normal(), *resolved);
    }
  }
}

TEST(Capabilities, WebRequestAndOpenerUrlScopes) {
  const std::vector<std::pair<std::string, bool>> fetch = {
      {"https://api.example.com/x", true},
      {"https://api.example.com:8443/a?b#c", true},
      {"HTTPS://Example.COM/", true},
      {"http://127.0.0.1:5173/api", true},
      {"http://localhost/api", true},
      {"http://LOCALHOST:1/", true},
      {"http://192.168.1.10/api", false},
      {"http://10.0.0.1:80/", false},
      {"http://example.com/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://localhost.evil.example/", false},
      {"http://[::1]:80/", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com/", false},
      {"https:///nohost", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : fetch) EXPECT_EQ(!check_fetch_url(url), allowed) << url;
  const std::vector<std::pair<std::string, bool>> open = {
      {"https://example.com/doc", true}, {"http://example.com", true}, {"mailto:a@example.com", true},
      {"tel:+123", true},                {"file:///home/u/x", false},  {"javascript:alert(1)", false},
      {"smb://server/share", false},     {"relative/path", false},
  };
  for (const auto& [url, allowed] : open) EXPECT_EQ(!check_open_url(url), allowed) << url;
}

// The plug-in commands themselves, through the handler, on real files.
class PluginFiles : public FsScopeTest {
 protected:
  std::function<void(const Invocation&)> handler = plugin_handler(app, PluginOptions{"0.1.0"});

  Reply call(std::string name, json args, std::optional<RawBody> raw = std::nullopt) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    handler(Invocation(std::move(name), std::move(args), "main", std::move(raw),
                       [promise](Reply r) { promise->set_value(std::move(r)); }, nullptr));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
  static RawBody body(std::string bytes, std::string path, json options) {
    return RawBody{std::move(bytes), {{"path", path}, {"options", options.dump()}}};
  }
};

TEST_F(PluginFiles, WritesReadsAndRenamesOnlyInsideTheTree) {
  const json doc = {{"baseDir", "document"}};
  EXPECT_EQ(call("plugin:fs|mkdir", {{"path", "Zonte/events/m2"}, {"options", {{"baseDir", "document"}, {"recursive", true}}}}).kind,
            Reply::Kind::ok);
  EXPECT_TRUE(std::filesystem::is_directory(zonte / "events" / "m2"));
  // The header path arrives URI-encoded.
  EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("hello ", "Zonte%2Fevents%2Fm2%2Fnotes.txt", doc)).kind,
            Reply::Kind::ok);
  json append = {{"baseDir", "document"}, {"append", true}};
  EXPECT_EQ(call("plugin:fs|write_file", json::object(), body("world", "Zonte%2Fevents%2Fm2%2Fnotes.txt", append)).kind,
            Reply::Kind::ok);
  Reply read = call("plugin:fs|read_file", {{"path", "Zonte/events/m2/notes.txt"}, {"options", doc}});
  ASSERT_EQ(read.kind, Reply::Kind::bytes);
  EXPECT_EQ(read.bytes, "hello world");
  EXPECT_EQ(call("plugin:fs|rename", {{"oldPath", "Zonte/events/m2/notes.txt"},
                                      {"newPath", "Zonte/events/m2/notes2.txt"},
                                      {"options", {{"oldPathBaseDir", "document"}, {"newPathBaseDir", "document"}}}})
                .kind,
            Reply::Kind::ok);
  EXPECT_TRUE(std::filesystem::exists(zonte / "events" / "m2" / "notes2.txt"));

  // Outside the tree, through "..", an escape or a symlink: refused, and nothing is written.
  for (std::string path : {"notes.txt", "Zonte%2F..%2Fnotes.txt", "Zonte%2F%252e%252e%2Fnotes.txt", "Zonte%2Fescape%2Fx.txt",
                           "Zonte%2Fevents%2Flink.txt"}) {
    EXPECT_EQ(call("plugin:fs|write_text_file", json::object(), body("x", path, doc)).kind, Reply::Kind::failure) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(docs / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(docs / "Private" / "secret.txt"));
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "Zonte/../../../../etc/passwd"}, {"options", doc}}).kind,
            Reply::Kind::failure);
  EXPECT_EQ(call("plugin:fs|rename", {{"oldPath", "Zonte/events/m2/notes2.txt"},
                                      {"newPath", "Private/stolen.txt"},
                                      {"options", {{"oldPathBaseDir", "document"}, {"newPathBaseDir", "document"}}}})
                .kind,
            Reply::Kind::failure);
  EXPECT_TRUE(std::filesystem::exists(zonte / "events" / "m2" / "notes2.txt"));
}

TEST_F(PluginFiles, FileHandlesWriteThroughAndClose) {
  Reply opened = call("plugin:fs|open", {{"path", "Zonte/events/m1/audio_1.mp3"},
                                         {"options", {{"baseDir", "document"}, {"append", true}, {"create", true}}}});
  ASSERT_EQ(opened.kind, Reply::Kind::ok) << opened.value.dump();
  const std::string rid = std::to_string(opened.value.get<std::uint32_t>());
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"abc", {{"rid", rid}}}).value, 3);
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"de", {{"rid", rid}}}).value, 2);
  EXPECT_EQ(call("plugin:fs|close", {{"rid", std::stoi(rid)}}).kind, Reply::Kind::ok);
  EXPECT_EQ(call("plugin:fs|write", json::object(), RawBody{"x", {{"rid", rid}}}).kind, Reply::Kind::failure);
  Reply read = call("plugin:fs|read_file", {{"path", (zonte / "events" / "m1" / "audio_1.mp3").string()}});
  EXPECT_EQ(read.bytes, "abcde");
}

TEST_F(PluginFiles, VersionFoldersAndUnknownCommands) {
  EXPECT_EQ(call("plugin:app|version", json::object()).value, "0.1.0");
  EXPECT_EQ(call("plugin:path|document_dir", json::object()).value, docs.string());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", (docs / "Private").string()}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}).kind, Reply::Kind::ok);
  EXPECT_EQ(app.opened(), std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(call("plugin:http|fetch", {{"request", {{"method", "GET"}, {"url", "http://10.1.2.3/"}}}}).kind,
            Reply::Kind::failure);
}

// One HTTP exchange on 127.0.0.1: records the request, answers a fixed response.
class OneShotServer {
 public:
  OneShotServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      char buffer[4096];
      while (request_.find("ping") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 201 Created\r\nX-Test: yes\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  ~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST_F(PluginFiles, WebRequestToTheLoopbackHostAndItsBody) {
  OneShotServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/jobs";
  Reply head = call("plugin:http|fetch", {{"request",
                                           {{"method", "POST"},
                                            {"url", url},
                                            {"headers", json::array({json::array({"Authorization", "Bearer t"})})},
                                            {"body", "ping"}}}});
  ASSERT_EQ(head.kind, Reply::Kind::ok) << head.value.dump();
  EXPECT_EQ(head.value["status"], 201);
  EXPECT_EQ(head.value["statusText"], "Created");
  EXPECT_EQ(head.value["url"], url);
  EXPECT_NE(std::ranges::find(head.value["headers"], json::array({"X-Test", "yes"})), head.value["headers"].end());
  const json rid = head.value["rid"];
  Reply body = call("plugin:http|fetch_read_body", {{"rid", rid}});
  ASSERT_EQ(body.kind, Reply::Kind::bytes);
  EXPECT_EQ(body.bytes, "hello");
  EXPECT_EQ(call("plugin:http|fetch_read_body", {{"rid", rid}}).kind, Reply::Kind::failure);
  EXPECT_EQ(call("plugin:http|fetch_cancel", {{"rid", rid}}).kind, Reply::Kind::ok);
  const std::string& request = server.request();
  EXPECT_TRUE(request.starts_with("POST /api/jobs HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer t\r\n"), std::string::npos);
  // A header line break cannot smuggle another header in.
  const json smuggled = json::array({json::array({"X", "a\r\nEvil: 1"})});
  EXPECT_EQ(call("plugin:http|fetch", {{"request", {{"url", url}, {"headers", smuggled}}}}).kind, Reply::Kind::failure);
}

}  // namespace
}  // namespace zonte::capture
