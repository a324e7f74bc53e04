#pragma once
// Test support for the sign-in flows: a FakeApp whose browser is a real child process (curl
// following the authorization URL to the loopback redirect), a sign-in store of the test's own,
// setup files for Google and Microsoft, and waits on "login:status".

#include "login/load.h"
#include "login/state.h"
#include "login/testing/fake_idp.h"
#include "oauth/provider.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace zonte::testing {

inline const std::string kTenant = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
inline const std::string kMicrosoftClientId = "11111111-2222-3333-4444-555555555555";

inline std::string google_ai_json(std::string_view domain) {
  return R"({"vendor":"google","google":{"project":"acme-p"},"signIn":{"domain":")" + std::string(domain) + R"("}})";
}
inline std::string azure_ai_json() {
  return R"({"vendor":"azure","azure":{"endpoint":"https://acme.cognitiveservices.azure.com","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral"},"signIn":{}})";
}
inline const std::string kGoogleClientsJson = R"({"google":{"clientId":"gid.apps","clientSecret":"g-secret"}})";
inline std::string microsoft_clients_json(const std::string& tenant = kTenant) {
  return R"({"microsoft":{"tenantId":")" + tenant + R"(","clientId":")" + kMicrosoftClientId + "\"}}";
}

// What the scripted browser does with the authorization URL.
enum class Browser { follow, ignore, broken };

class BrowserApp : public FakeApp {
 public:
  BrowserApp() : FakeApp(Options{.runtime_threads = 2, .blocking_threads = 2, .ui_thread = true}) {}
  ~BrowserApp() override {
    std::lock_guard lock(mutex_);
    for (auto& child : browsers_) child->wait();
  }

  void set_browser(Browser browser, std::filesystem::path ca = {}) {
    browser_ = browser;
    ca_ = std::move(ca);
  }

  std::optional<std::string> open_url(std::string_view url) override {
    FakeApp::open_url(url);
    if (browser_ == Browser::broken) return std::string("no browser here");
    if (browser_ == Browser::ignore) return std::nullopt;
    auto child = std::make_unique<Child>();
    // Argument vector, no shell: the URL is one argument whatever it holds.
    if (!Child::start(*child, {"curl", "-sS", "-L", "--max-time", "20", "--cacert", ca_.string(),
                               "-o", (root() / "browser-tab.html").string(), std::string(url)},
                      false)) {
      return std::string("curl did not start");
    }
    std::lock_guard lock(mutex_);
    browsers_.push_back(std::move(child));
    return std::nullopt;
  }

  void restore_main() override { ++restored_; }
  int restored() const { return restored_.load(); }

  // What the browser tab shows once the browser has finished.
  std::string tab() {
    {
      std::lock_guard lock(mutex_);
      for (auto& child : browsers_) child->wait();
    }
    std::ifstream in(root() / "browser-tab.html");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  Browser browser_ = Browser::follow;
  std::filesystem::path ca_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Child>> browsers_;
  std::atomic<int> restored_{0};
};

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct Rig {
  std::unique_ptr<BrowserApp> app = std::make_unique<BrowserApp>();
  login::SignInStore store;
  std::shared_ptr<login::LoginState> state;

  Rig() { store.init(app->folders().app_config / "saved-sign-in", login::Sealing::for_user(app->folders().app_data)); }

  login::LoginState& install_state(login::LoginStateOptions options) {
    options.store = &store;
    state = std::make_shared<login::LoginState>(std::move(options));
    app->states().manage(state);
    return *state;
  }

  // A fresh LoginState against a stand-in at `origin`, trusting the test authority.
  login::LoginState& install_state(const std::string& origin, const TestTls& tls,
                                   std::chrono::seconds browser_wait = std::chrono::seconds(60),
                                   std::function<std::chrono::system_clock::time_point()> clock = {}) {
    login::LoginStateOptions options;
    options.clock = std::move(clock);
    options.origins = oauth::ProviderOrigins::all_at(origin);
    options.extra_ca_pem = tls.ca_text();
    options.browser_wait = browser_wait;
    app->set_browser(Browser::follow, tls.ca_pem);
    return install_state(std::move(options));
  }

  void write_setup(std::string_view ai_json, std::optional<std::string> clients) {
    write_file(app->folders().app_config / "ai.json", ai_json);
    if (clients) write_file(app->folders().app_config / "oauth-clients.json", *clients);
  }

  std::vector<std::string> statuses() {
    std::vector<std::string> words;
    for (const auto& e : app->emits_named("login:status")) words.push_back(e.payload["status"].get<std::string>());
    return words;
  }

  // Waits for the n-th "login:status" and gives its payload (null when it never came).
  nlohmann::json status_event(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    if (!app->wait_for_emits("login:status", n, timeout)) return nullptr;
    return app->emits_named("login:status").at(n - 1).payload;
  }

  // Loads the setup and waits for the load to end; gives the last status payload.
  nlohmann::json load() {
    size_t before = app->emits_named("login:status").size();
    login::start_login_load(*app);
    EXPECT_TRUE(state->wait_for_threads(std::chrono::seconds(20)));
    auto all = app->emits_named("login:status");
    EXPECT_GT(all.size(), before);
    return all.back().payload;
  }

  ~Rig() {
    if (state) state->wait_for_threads(std::chrono::seconds(60));
  }
};

}  // namespace zonte::testing
