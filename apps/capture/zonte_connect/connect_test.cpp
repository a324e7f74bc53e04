// The hosted-account connect against an HTTPS stand-in of the account website on 127.0.0.1
// (reached under its real host name through libcurl's connect-to, so the certificate is checked
// against that name), with a scripted browser (curl following the redirects back to the loopback
// receiver): success, decline, cancel, a setup change or a meeting during the flow, a bad key,
// every failure sentence, and the account and status commands.

#include "zonte_connect/commands.h"
#include "zonte_connect/connect_state.h"
#include "zonte_connect/flow.h"
#include "zonte_account/account.h"

#include "login/state.h"
#include "login/stored_records.h"
#include "login/testing/child.h"
#include "platform/core/fake_app.h"
#include "setup/ai_state.h"
#include "shell/shell_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace zonte::zonte_connect {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using testing::Child;
using testing::run_program;

// The host has to agree in several places: the certificate's subjectAltName, the connect-to entry,
// and the site a status shows once its scheme is cut off.
const std::string kHost = "portal.zonte.test";
const std::string kSite = "https://portal.zonte.test";
const std::string kServer = "https://api.zonte.test";
const std::string kSiteSetup = R"({"vendor":"zonte","zonte":{"site":"https://portal.zonte.test","server":"https://api.zonte.test"}})";
// Passes the flow's key check: it has the account prefix, at least 10 characters, and printable
// ASCII without spaces.
const std::string kGoodKey = "zonte_ak_Good-Key_42";

// The environment variable wins. Otherwise the root is three levels above this file's folder,
// apps/capture/zonte_connect.
std::filesystem::path source_root() {
  const char* source = std::getenv("ZONTE_SOURCE_DIR");
  return source ? fs::path(source) : fs::path(__FILE__).parent_path() / "../../..";
}

// Truncates, so a second setup written to the same path fully replaces the first, even when it is
// shorter.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A test authority and a certificate for the website's host name, made with openssl now.
struct PortalTls {
  fs::path dir = make_temp_folder("zonte-portal-tls-");
  // Stays false when any openssl command fails; Rig then stops early and the test is skipped
  // instead of failing.
  bool ok = false;
  PortalTls() {
    auto p = [&](const char* name) { return (dir / name).string(); };
    // The host name goes into subjectAltName because that is where the TLS check looks for it. The
    // extensions are handed over at signing, since openssl does not copy them from a request by
    // default.
    write_file(dir / "ext", "subjectAltName=DNS:" + kHost + "\nbasicConstraints=CA:FALSE\n");
    // The order matters: the authority's key and certificate come first, then the server's
    // request, then the signing that needs both. The chain stops at the first command that fails.
    ok = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=zonte test authority"}) &&
         run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      p("server.key"), "-out", p("server.csr"), "-subj", "/CN=" + kHost}) &&
         run_program({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                      "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("ext")});
  }
  ~PortalTls() { fs::remove_all(dir); }
  // The app's HTTP client takes the authority as text, while the scripted curl gets the path of
  // the same file.
  std::string ca_text() const {
    std::ifstream in(dir / "ca.pem");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The website stand-in: portal_fake.mjs, with what it reports collected line by line.
class Portal {
 public:
  // Takes the config by value and adds the certificate paths to it. A case that sets its own
  // accessToken keeps it; the others get the good key.
  Portal(const PortalTls& tls, nlohmann::json config) {
    config["key"] = (tls.dir / "server.key").string();
    config["cert"] = (tls.dir / "server.pem").string();
    if (!config.contains("accessToken")) config["accessToken"] = kGoodKey;
    if (Child::start(child_, {"node", (source_root() / "apps/capture/zonte_connect/testing/portal_fake.mjs").string(),
                              config.dump()})) {
      // Started in the constructor's body, when the mutex, the condition variable and the event
      // list declared after the thread already exist.
      reader_ = std::thread([this] { read_lines(); });
    }
  }
  // The child is ended first so that its output closes and read_lines can leave its loop. Joining
  // first would wait on a server that is still running.
  ~Portal() {
    child_.terminate();
    if (reader_.joinable()) reader_.join();
  }
  // A node server starts in a second on an idle machine; a loaded one can take far longer.
  int port() {
    auto listening = wait_for("listening", 1, std::chrono::seconds(90));
    return listening.empty() ? 0 : listening[0]["port"].get<int>();
  }
  // Returns what has arrived of that kind, which can be fewer than `count` when time runs out or
  // the child's output ends, so callers check the size themselves. Events are kept, not consumed:
  // a later call sees the earlier ones again.
  std::vector<nlohmann::json> wait_for(std::string_view kind, size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return of_kind(kind).size() >= count || ended_; });
    return of_kind(kind);
  }

 private:
  // Call with mutex_ held, since the reader thread appends to events_. It returns copies, which
  // stay valid after the lock is released.
  std::vector<nlohmann::json> of_kind(std::string_view kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
      if (e.value("event", "") == kind) out.push_back(e);
    return out;
  }
  // Runs on the reader thread and turns chunks into whole lines, since a read can end anywhere. If
  // one read ends in `{"event":"to` and the next brings `ken"}`, a newline and `{"ev`, one event
  // is stored and `{"ev` stays pending for the next read.
  void read_lines() {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(child_.stdout_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::lock_guard lock(mutex_);
        events_.push_back(nlohmann::json::parse(pending.substr(0, nl), nullptr, false));
        pending.erase(0, nl + 1);
        changed_.notify_all();
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  Child child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
  bool ended_ = false;
};

// `follow` runs curl as the browser. `ignore` reports success but opens nothing, so the flow waits
// until a cancel or its deadline. `broken` answers with an error text.
enum class Browser { follow, ignore, broken };

class PortalApp : public FakeApp {
 public:
  PortalApp() : FakeApp(Options{.runtime_threads = 2, .blocking_threads = 2, .ui_thread = true}) {}
  // curl's own limit of 20 seconds keeps this wait bounded.
  ~PortalApp() override {
    for (auto& child : browsers_) child->wait();
  }
  Browser browser = Browser::follow;
  std::string connect_to;
  fs::path ca;

  // A returned text means the browser failed to open and nullopt means it opened, which is how
  // run_connect reads the answer.
  std::optional<std::string> open_url(std::string_view url) override {
    FakeApp::open_url(url);
    if (browser == Browser::broken) return std::string("no browser here");
    if (browser == Browser::ignore) return std::nullopt;
    auto child = std::make_unique<Child>();
    // curl follows the redirect from the website to the loopback receiver. The connect-to entry
    // names only the website's host and port 443, so the loopback request goes to its real
    // address.
    if (!Child::start(*child, {"curl", "-sS", "-L", "--max-time", "20", "--cacert", ca.string(), "--connect-to",
                               connect_to, "-o", (root() / "tab.html").string(), std::string(url)},
                      false)) {
      return std::string("curl did not start");
    }
    // Kept running and not waited for here: the flow starts waiting for the redirect only after
    // this call returns, so waiting for curl first would hold both up.
    browsers_.push_back(std::move(child));
    return std::nullopt;
  }
  void restore_main() override { ++restored; }
  // The flow can answer before curl has written the page, so the file is read only after curl has
  // exited.
  std::string tab() {
    for (auto& child : browsers_) child->wait();
    std::ifstream in(root() / "tab.html");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the window restores that successful connects post to the UI thread.
  std::atomic<int> restored{0};

 private:
  std::vector<std::unique_ptr<Child>> browsers_;
};

// Members are destroyed in reverse order, so the app waits for its browsers while the portal still
// runs, and the certificate folder goes last.
struct Rig {
  PortalTls tls;
  std::unique_ptr<Portal> portal;
  std::unique_ptr<PortalApp> app = std::make_unique<PortalApp>();
  login::SignInStore store;
  std::shared_ptr<login::LoginState> login;
  fs::path folder = app->folders().app_config;

  explicit Rig(nlohmann::json portal_config = nlohmann::json::object(), bool store_ready = true,
               std::chrono::seconds browser_wait = std::chrono::seconds(30)) {
    if (!tls.ok) return;
    portal = std::make_unique<Portal>(tls, portal_config);
    const int port = portal->port();
    if (port == 0) return;
    if (store_ready) store.init(folder / "saved-sign-in", login::Sealing::for_user(app->folders().app_data));
    login::LoginStateOptions options;
    options.store = &store;
    login = std::make_shared<login::LoginState>(options);
    app->states().manage(login);
    app->states().manage(std::make_shared<shell::ShellState>());
    app->states().manage(std::make_shared<setup::AiState>());
    const std::string connect_to = kHost + ":443:127.0.0.1:" + std::to_string(port);
    app->states().manage(std::make_shared<ConnectState>(ConnectOptions{tls.ca_text(), {connect_to}, browser_wait}));
    app->connect_to = connect_to;
    app->ca = tls.dir / "ca.pem";
    set_setup(kSiteSetup);
  }
  bool ready() const { return login != nullptr; }
  // The file is written before the remembered setup is dropped. The other way round, a flow
  // running meanwhile could read and remember the old text again.
  void set_setup(std::string_view ai_json) {
    write_file(folder / "ai.json", ai_json);
    setup::forget_ai_setup(*app);
  }
  // Takes the shell's mutex because a flow on another thread may be asking whether a meeting is
  // on.
  void set_busy(bool busy) {
    auto& shell = app->state<shell::ShellState>();
    std::lock_guard lock(shell.mutex);
    shell.busy.clear();
    if (busy) shell.busy.insert("meeting");
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    // Blocks the test thread until the coroutine finishes on the app's runtime, and rethrows what
    // it throws.
    return asio::co_spawn(app->runtime(), std::move(task), asio::use_future).get();
  }
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    // Returns at once, so a test can cancel, start a meeting or change the setup while the flow is
    // still waiting.
    return asio::co_spawn(app->runtime(), std::move(task), asio::use_future);
  }
  // A failed read and an absent record both come back as nullopt.
  std::optional<login::StoredAccount> stored() {
    auto read = login::read_stored_account(store);
    return read ? *read : std::nullopt;
  }
  // Polls up to 500 times at 10 ms, so it gives up after about five seconds.
  bool wait_connecting(bool value) {
    for (int i = 0; i < 500; ++i) {
      if (app->state<ConnectState>().connecting.load() == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define REQUIRE_READY(r) \
  if (!(r).ready()) GTEST_SKIP() << "no openssl/node stand-in here"

nlohmann::ordered_json status_json(std::optional<std::string> site, bool connected, bool connecting) {
  return connect_status_json(ConnectStatus{std::move(site), connected, connecting});
}

// Events carry parameters as name and value pairs, and the first match wins. The marker `<absent>`
// tells a missing parameter from one sent empty. `member` picks the URL's query or the posted
// form.
std::string query_value(const nlohmann::json& event, std::string_view key, const char* member = "query") {
  for (const auto& pair : event[member])
    if (pair[0] == key) return pair[1];
  return "<absent>";
}

TEST(Connect, StoresTheKeyForTheServerAndHandsItToTheMainWindowUntilDisconnected) {
  Rig r;
  REQUIRE_READY(r);
  auto answer = r.run(zonte_connect(*r.app, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, status_json(kHost, true, false));
  EXPECT_EQ(r.stored(), (login::StoredAccount{kServer, kGoodKey}));
  EXPECT_NE(r.app->tab().find("This computer is connected to your Zonte account."), std::string::npos);
  // The restore is posted to the UI thread, not called by the flow, so the test has to run that
  // loop until it arrives.
  EXPECT_TRUE(r.app->run_ui_until([&] { return r.app->restored.load() == 1; }, std::chrono::seconds(5)));

  auto connects = r.portal->wait_for("connect", 1);
  ASSERT_EQ(connects.size(), 1u);
  // Checks the names in the order they were sent, with the provider's extra device_name last.
  std::vector<std::string> keys;
  for (const auto& pair : connects[0]["query"]) keys.push_back(pair[0]);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                            "code_challenge_method", "state", "device_name"}));
  EXPECT_EQ(query_value(connects[0], "client_id"), "zonte");
  EXPECT_EQ(query_value(connects[0], "device_name"), clean_device_name());
  auto tokens = r.portal->wait_for("token", 1);
  ASSERT_EQ(tokens.size(), 1u);
  // The origin and portal values come from the headers that connect_http_options adds.
  EXPECT_EQ(tokens[0]["origin"], kSite);
  EXPECT_EQ(tokens[0]["portal"], "1");
  EXPECT_EQ(query_value(tokens[0], "grant_type", "form"), "authorization_code");
  EXPECT_EQ(query_value(tokens[0], "code", "form"), "code-1");
  EXPECT_EQ(query_value(tokens[0], "client_secret", "form"), "<absent>");

  auto account = r.run(zonte_account::zonte_account_get(*r.app, "main"));
  ASSERT_TRUE(account);
  // Compares the dumped text, so the order of the fields is checked too, not just their values.
  EXPECT_EQ(account->dump(), R"({"server":"https://api.zonte.test","key":")" + kGoodKey + "\"}");
  EXPECT_EQ(r.run(zonte_account::zonte_account_get(*r.app, "panel")).error(), zonte_account::kOnlyMainWindowMeeting);
  EXPECT_EQ(*r.run(zonte_connect_status_get(*r.app, "main")), status_json(kHost, true, false));

  auto removed = r.run(zonte_disconnect(*r.app, "main"));
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, status_json(kHost, false, false));
  EXPECT_FALSE(r.stored());
  EXPECT_EQ(r.run(zonte_account::zonte_account_get(*r.app, "main")).error(), zonte_account::kNotConnected);
  // Disconnecting again with nothing stored answers the same.
  EXPECT_EQ(*r.run(zonte_disconnect(*r.app, "main")), status_json(kHost, false, false));
}

// Each case in the table starts with an older key in the store, so a failure must leave that
// record as it was and also release the `connecting` flag.
TEST(Connect, EveryFailureEndsWithItsSentenceAndStoresNothing) {
  struct Case {
    nlohmann::json portal;
    Browser browser;
    std::string_view text;
  };
  // A refusal from the token endpoint reads as not accepted; a server error or a reply without a
  // token reads as not reached. The four bad keys each miss one rule: `zonte_ak_` has nine
  // characters, a space is 32 and below the lowest allowed byte 33, the bytes C3 and A9 lie above
  // 126, and the last lacks the prefix.
  const Case cases[] = {
      {{{"tokenStatus", 400}, {"tokenBody", {{"error", "invalid_grant"}}}}, Browser::follow, kNotAccepted},
      {{{"tokenStatus", 500}, {"tokenBody", {{"error", "server_error"}}}}, Browser::follow, kNotReached},
      {{{"tokenBody", {{"token_type", "Bearer"}}}}, Browser::follow, kNotReached},
      {{{"accessToken", "zonte_ak_"}}, Browser::follow, kNoKey},
      {{{"accessToken", "zonte_ak_has space"}}, Browser::follow, kNoKey},
      {{{"accessToken", "zonte_ak_caf\xC3\xA9"}}, Browser::follow, kNoKey},
      {{{"accessToken", "other_key_12345"}}, Browser::follow, kNoKey},
      {nlohmann::json::object(), Browser::broken, kBrowserNotOpened},
  };
  for (const auto& c : cases) {
    Rig r(c.portal);
    REQUIRE_READY(r);
    ASSERT_TRUE(login::save_stored_account(r.store, {kServer, "zonte_ak_older-key"}));
    r.app->browser = c.browser;
    auto answer = r.run(zonte_connect(*r.app, "main"));
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(r.stored(), (login::StoredAccount{kServer, "zonte_ak_older-key"}));
    EXPECT_FALSE(r.app->state<ConnectState>().connecting.load());
  }
  // A one-second wait and a browser that never calls back let the deadline end the flow.
  Rig late(nlohmann::json::object(), true, std::chrono::seconds(1));
  REQUIRE_READY(late);
  late.app->browser = Browser::ignore;
  EXPECT_EQ(late.run(zonte_connect(*late.app, "main")).error(), kNoAnswer);

  // The browser and the exchange succeed here; only the save fails, because the store was not
  // initialised.
  Rig unsealed(nlohmann::json::object(), false);
  REQUIRE_READY(unsealed);
  EXPECT_EQ(unsealed.run(zonte_connect(*unsealed.app, "main")).error(), kKeyNotSaved);
}

TEST(Connect, DeclineAndCancelAnswerTheStatusWithoutFailing) {
  Rig declined(nlohmann::json{{"decline", true}});
  REQUIRE_READY(declined);
  ASSERT_TRUE(login::save_stored_account(declined.store, {kServer, "zonte_ak_older-key"}));
  auto answer = declined.run(zonte_connect(*declined.app, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, status_json(kHost, true, false));  // the older key still fits the server
  EXPECT_NE(declined.app->tab().find("This computer was not connected."), std::string::npos);

  Rig r;
  REQUIRE_READY(r);
  r.app->browser = Browser::ignore;
  zonte_connect_cancel(*r.app);  // a cancel before any connect is forgotten
  auto pending = r.start(zonte_connect(*r.app, "main"));
  // start() returns before the flow has taken the flag. Without this wait, the second connect
  // below could become the running flow itself.
  ASSERT_TRUE(r.wait_connecting(true));
  EXPECT_EQ(r.run(zonte_connect(*r.app, "main")).error(), kAlreadyConnecting);
  EXPECT_EQ(*r.run(zonte_connect_status_get(*r.app, "main")), status_json(kHost, false, true));
  EXPECT_EQ(r.run(zonte_disconnect(*r.app, "main")).error(), kCancelConnectFirst);
  r.set_busy(true);
  EXPECT_EQ(r.run(zonte_disconnect(*r.app, "main")).error(), kStopMeetingToDisconnect);  // busy comes first
  r.set_busy(false);
  EXPECT_TRUE(zonte_connect_cancel(*r.app).is_null());
  // Five seconds is well short of the 30-second browser wait, so a flow that is done by now was
  // ended by the cancel and not by its deadline.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto cancelled = pending.get();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, status_json(kHost, false, false));
  EXPECT_FALSE(r.stored());
}

TEST(Connect, AMeetingOrASetupChangeWhileTheKeyIsOnItsWayDropsTheKey) {
  {
    Rig r(nlohmann::json{{"tokenDelayMs", 1500}});
    REQUIRE_READY(r);
    auto pending = r.start(zonte_connect(*r.app, "main"));
    ASSERT_FALSE(r.portal->wait_for("token", 1).empty());
    r.set_busy(true);
    EXPECT_EQ(pending.get().error(), kStopMeetingToConnect);
    EXPECT_FALSE(r.stored());
  }
  {
    Rig r(nlohmann::json{{"tokenDelayMs", 1500}});
    REQUIRE_READY(r);
    auto pending = r.start(zonte_connect(*r.app, "main"));
    ASSERT_FALSE(r.portal->wait_for("token", 1).empty());
    // Only the server differs and the site stays the same, so it is the comparison of servers that
    // must drop the key.
    r.set_setup(R"({"vendor":"zonte","zonte":{"site":"https://portal.zonte.test","server":"https://other.zonte.test"}})");
    EXPECT_EQ(pending.get().error(), kSetupChanged);
    EXPECT_FALSE(r.stored());
  }
}

TEST(Connect, GuardsAndTheAccountTextsFollowTheSetup) {
  Rig r;
  REQUIRE_READY(r);
  r.set_busy(true);
  // The window is checked before the meeting: a panel gets the window sentence even though a
  // meeting is on.
  EXPECT_EQ(r.run(zonte_connect(*r.app, "panel")).error(), kOnlyMainWindow);
  EXPECT_EQ(r.run(zonte_connect(*r.app, "main")).error(), kStopMeetingToConnect);
  EXPECT_EQ(r.run(zonte_connect_status_get(*r.app, "panel")).error(), kOnlyMainWindow);
  r.set_busy(false);

  // A key stored for another server is neither handed out nor counted as connected.
  ASSERT_TRUE(login::save_stored_account(r.store, {"https://old.zonte.test", "zonte_ak_older-key"}));
  EXPECT_EQ(*r.run(zonte_connect_status_get(*r.app, "main")), status_json(kHost, false, false));
  EXPECT_EQ(r.run(zonte_account::zonte_account_get(*r.app, "main")).error(), zonte_account::kNotConnected);

  // A keyed account setup: no website to connect through, but its key is handed out.
  r.set_setup(R"({"vendor":"zonte","zonte":{"server":"https://api.zonte.test"}})");
  EXPECT_EQ(r.run(zonte_connect(*r.app, "main")).error(), kNoAccountWebsite);
  EXPECT_EQ(r.run(zonte_disconnect(*r.app, "main")).error(), kNoAccountWebsite);
  // The store still holds the key for the old server, which does not count for this one.
  EXPECT_EQ(r.run(zonte_account::zonte_account_get(*r.app, "main")).error(), zonte_account::kKeyMissing);
  ASSERT_TRUE(login::save_stored_account(r.store, {kServer, kGoodKey}));
  EXPECT_EQ((*r.run(zonte_account::zonte_account_get(*r.app, "main")))["key"], kGoodKey);

  r.set_setup(R"({"vendor":"google","google":{"project":"acme-p"},"signIn":{"domain":"acme.test"}})");
  EXPECT_EQ(r.run(zonte_connect(*r.app, "main")).error(), kNoAccountWebsite);
  EXPECT_EQ(*r.run(zonte_connect_status_get(*r.app, "main")), status_json(std::nullopt, false, false));
  EXPECT_EQ(r.run(zonte_account::zonte_account_get(*r.app, "main")).error(), zonte_account::kNoAccountSetUp);
}

// Controls and white space separate words, and a name that is not valid UTF-8 is replaced whole.
// The `a`, `b`, `c` literal is split because a hex escape would otherwise swallow the letter after
// it.
TEST(DeviceName, IsTheHostNameCleanedWithAFallback) {
  EXPECT_EQ(clean_device_name_of("\t  \x01"), kDefaultDeviceName);
  EXPECT_EQ(clean_device_name_of(std::nullopt), kDefaultDeviceName);
  EXPECT_EQ(clean_device_name_of("two  \twords"), "two words");
  EXPECT_EQ(clean_device_name_of("a\x7f" "b\xC2\x85" "c"), "a b c");
  EXPECT_EQ(clean_device_name_of("bad \xFF utf8"), kDefaultDeviceName);
  EXPECT_EQ(clean_device_name_of(std::string(300, 'x')), std::string(200, 'x'));
  // 199 letters, a space and `y` make 201 characters. The cut at 200 leaves the space at the end,
  // and it is then removed.
  EXPECT_EQ(clean_device_name_of(std::string(199, 'x') + " y"), std::string(199, 'x'));
  // One two-byte character and 199 one-byte ones make 200 characters in 201 bytes.
  EXPECT_EQ(clean_device_name_of("\xC3\xA9" + std::string(250, 'e')).size(), 201u);  // characters, not bytes
}

}  // namespace
}  // namespace zonte::zonte_connect
