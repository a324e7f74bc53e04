/*
 * Gives AI tests an app whose sign-in status, setup file and tokens they control. A test writes a
 * setup and sets a status on AiRig, then calls the code under test with rig.app; for calls over
 * the network, options() joins the rig's certificates, an HttpsFake and a ScriptedTokens source.
 * The setup texts, the certificates and the connection overrides share the same host names, so
 * these have to change together.
 */
#pragma once
// Test support for the AI requests: a FakeApp with the AI and sign-in states, setup files for
// each vendor, a token source with scripted answers, and the scripted HTTPS stand-in reached
// under the providers' real host names (so their certificates are checked against those names).

#include "ai/commands.h"
#include "ai/google_call.h"
#include "login/state.h"
#include "platform/core/fake_app.h"
#include "platform/core/testing/https_fake.h"
#include "setup/ai_state.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>

namespace zonte::testing {

inline const std::string kAzureHost = "acme-ai.cognitiveservices.azure.com";
inline const std::string kVoice = R"("voiceLive":{"endpoint":"wss://acme-ai.cognitiveservices.azure.com/voice-live/realtime"})";

inline std::string google_setup(const std::string& project = "acme-p") {
  return R"({"vendor":"google","google":{"project":")" + project + R"("},"signIn":{"domain":"acme.test"}})";
}
// `extra` goes into the azure block: "deployments", "voiceLive".
inline std::string azure_setup(const std::string& extra = R"(,"deployments":{"chat":"gpt-chat"})") {
  // `extra` is pasted right after the region value, so it has to start with its own comma, as in
  // "," + kVoice. The default has deployments but no voice endpoint, which ai_status_get answers
  // as not ready.
  return R"({"vendor":"azure","azure":{"endpoint":"https://)" + kAzureHost +
         R"(","scope":"https://cognitiveservices.azure.com/.default","region":"swedencentral")" + extra +
         R"(},"signIn":{}})";
}
inline std::string zonte_setup() { return R"({"vendor":"zonte","zonte":{"server":"https://api.acme.test"}})"; }

// Answers token requests from a script: each call takes the next answer (the last one repeats)
// after its delay, and is counted with its force flag.
class ScriptedTokens : public std::enable_shared_from_this<ScriptedTokens> {
 public:
  struct Step {
    ai::TokenResult result;
    std::chrono::milliseconds delay{0};
  };

  static std::shared_ptr<ScriptedTokens> make(std::vector<Step> steps) {
    // source() calls shared_from_this, which needs the object to be owned by a shared_ptr already.
    auto tokens = std::make_shared<ScriptedTokens>();
    tokens->steps_ = std::move(steps);
    return tokens;
  }
  static login::AccessGrant grant(std::string token) { return {std::move(token), "ann@acme.test", 7}; }
  static Step ok(std::string token, std::chrono::milliseconds delay = {}) { return {grant(std::move(token)), delay}; }
  static Step fails(ai::AiAccessError::Kind kind, std::string detail = {}) {
    return {std::unexpected(ai::AiAccessError{kind, std::move(detail)}), {}};
  }

  ai::TokenSource source() {
    // Both callbacks hold this pointer, so the script and its records outlive the test's own
    // handle for as long as the token source exists.
    auto self = shared_from_this();
    return ai::TokenSource{[self](bool force) -> boost::asio::awaitable<ai::TokenResult> {
                             Step step;
                             {
                               // The lock covers only the bookkeeping and ends before the timer
                               // wait, so a delayed call neither blocks others nor holds a mutex
                               // while suspended.
                               std::lock_guard lock(self->mutex_);
                               self->forces_.push_back(force);
                               // The flag was pushed first, so the size is this call's number,
                               // counted from 1. With two steps, calls 1, 2 and 3 take indexes 0,
                               // 1 and 1. An empty script makes at() throw.
                               step = self->steps_.at(std::min(self->forces_.size(), self->steps_.size()) - 1);
                             }
                             if (step.delay.count() > 0) {
                               boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, step.delay);
                               co_await timer.async_wait(boost::asio::use_awaitable);
                             }
                             // Counted after the delay, so while a call is still waiting, forces()
                             // is longer than finished(). A wait that is cancelled throws and is
                             // never counted.
                             ++self->finished_;
                             co_return step.result;
                           },
                           [self](login::AccessGrant grant, std::string reason) -> boost::asio::awaitable<void> {
                             // A refusal is only recorded; it does not move the script on, as only
                             // token requests do.
                             std::lock_guard lock(self->mutex_);
                             self->refused_.emplace_back(std::move(grant), std::move(reason));
                             co_return;
                           }};
  }

  std::vector<bool> forces() {
    std::lock_guard lock(mutex_);
    return forces_;
  }
  std::vector<std::pair<login::AccessGrant, std::string>> refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  int finished() const { return finished_.load(); }

 private:
  std::mutex mutex_;
  std::vector<Step> steps_;
  std::vector<bool> forces_;
  std::vector<std::pair<login::AccessGrant, std::string>> refused_;
  std::atomic<int> finished_{0};
};

struct AiRig {
  std::unique_ptr<FakeApp> app = std::make_unique<FakeApp>();
  std::shared_ptr<login::LoginState> login = std::make_shared<login::LoginState>();
  TestCertificates certs = TestCertificates::make({std::string(ai::kVertexEuHost), kAzureHost});

  AiRig() {
    app->states().manage(std::make_shared<setup::AiState>());
    // The app gets the same object the rig keeps, so set_status changes what the code under test
    // reads.
    app->states().manage(login);
  }

  void write_setup(std::string_view text) {
    std::filesystem::create_directories(app->folders().app_config);
    std::ofstream(app->folders().app_config / "ai.json", std::ios::binary | std::ios::trunc) << text;
    // Without this, a setup read earlier would stay in the cache and the new text would go unseen.
    setup::forget_ai_setup(*app);
  }
  void set_status(login::SignInStatus status) {
    // The same mutex that ai_status_get takes to read the status.
    std::lock_guard lock(login->data_mutex);
    login->data.status = status;
  }

  // Options that reach `fake` under both providers' host names with the test authority trusted.
  ai::AiCallOptions options(HttpsFake& fake, const std::shared_ptr<ScriptedTokens>& tokens) {
    ai::AiCallOptions options;
    options.client.extra_ca_pem = certs.ca_text();
    // Both providers' names lead to the one fake, so a test can switch vendor by its setup text
    // alone.
    options.client.connect_to = {fake.connect_to(ai::kVertexEuHost), fake.connect_to(kAzureHost)};
    options.tokens = tokens->source();
    return options;
  }
};

}  // namespace zonte::testing
