#pragma once
// `LoginState`: where the sign-in stands (configuration, status, cached tokens, counters), its
// locks, and the "login:status" view the main page sees after every change.

#include "login/refresh_gate.h"
#include "login/sign_in_store.h"
#include "oauth/client.h"
#include "oauth/provider.h"
#include "setup/setup_status.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

enum class SignInStatus { unavailable, signedOut, loading, signingIn, signedIn, needsSignIn };
std::string_view status_word(SignInStatus status);

// What a sign-in and a refresh need of a ready setup.
struct SignInConfig {
  std::string directory;  // Google: the sign-in domain; Microsoft: the tenant id
  oauth::OAuthClient client;
  oauth::OAuthProvider oauth;
  oauth::IdentityProvider provider;
};

enum class TokenPurpose { Provider = 0, Storage = 1 };

struct CachedToken {
  std::string token;
  std::string account;
  std::int64_t expires_at = 0;  // Unix seconds
};

struct IdTokenSlot {
  std::string id_token;
  std::int64_t expiry = 0;  // Unix seconds
};

// Everything under the data lock.
struct LoginData {
  std::optional<SignInConfig> config;
  setup::SetupStatus setup;
  SignInStatus status = SignInStatus::unavailable;
  // Data of signedIn (name, email) and needsSignIn (email, reason); empty in other statuses.
  std::string name;
  std::string email;
  std::string reason;
  std::optional<IdTokenSlot> id_token;
  std::array<std::optional<CachedToken>, 2> cached;  // by TokenPurpose
  std::optional<std::string> last_error;
  std::uint64_t generation = 0;
  std::array<std::uint64_t, 2> saved_sign_ins{};  // Google, then Microsoft
  std::uint32_t pending_forgets = 0;

  // Moves to a status without data; name, e-mail and reason are dropped.
  void set_status(SignInStatus next);
  void set_signed_in(std::string signed_in_name, std::string signed_in_email);
  void set_needs_sign_in(std::string account_email, std::string why);
  void clear_cached_tokens();
  void release_pending_forget();
  std::uint64_t& saved_sign_in_counter(oauth::IdentityProvider provider);
};

// Starts a named, detached thread; fails with the system's text. Tests hand in a failing one.
using ThreadStarter = std::function<std::expected<void, std::string>(std::string name, std::function<void()> body)>;

// Knobs that only tests turn; a release build constructs LoginState without options.
struct LoginStateOptions {
  // Where Google's and Microsoft's endpoints are; nothing: the published ones.
  std::optional<oauth::ProviderOrigins> origins;
  // A certificate authority trusted by the token client beside the system store.
  std::string extra_ca_pem;
  // How long a browser sign-in waits for the redirect.
  std::chrono::seconds browser_wait{300};
  ThreadStarter start_thread;
  // A store of the test's own; nothing: the process-wide store that start-up sets.
  SignInStore* store = nullptr;
  // The wall clock that token lifetimes are counted on; nothing: the system's.
  std::function<std::chrono::system_clock::time_point()> clock;
};

class LoginState {
 public:
  LoginState();
  explicit LoginState(LoginStateOptions options);

  // The data lock: short holds only, never across network or sealing work or an emit. The
  // setup import and the load hold it while they read or write the setup files.
  std::mutex data_mutex;
  LoginData data;
  // Held by every write and deletion in the sign-in store; always taken before data_mutex.
  std::mutex save_lock;
  // Set by login_cancel (and sign-out while a sign-in runs); read by the redirect wait.
  std::atomic<bool> cancel{false};
  // One token refresh at a time for both purposes (login/access.h).
  RefreshGate refresh_gate;

  const LoginStateOptions& options() const { return options_; }
  oauth::ProviderOrigins origins() const;
  SignInStore& store() const;
  // Unix seconds of this state's clock (see unix_seconds).
  std::int64_t unix_now() const;

  // Starts a thread of this state's (login-load, login-signin, login-forget), counting it so that
  // tests can wait until none runs.
  std::expected<void, std::string> start_thread(std::string name, std::function<void()> body);
  bool wait_for_threads(std::chrono::milliseconds timeout);
  // For the program's exit: ends a waiting browser sign-in and waits (at most `timeout`) until no
  // thread of this state runs, so none outlives the App it uses. True when none runs.
  bool stop_threads(std::chrono::milliseconds timeout);

  // In-process listeners of this state's own "login:status": the payload of every emission, in
  // order, after the data lock is released. Pages can emit an event of the same name, so
  // back-end code that follows the sign-in listens here, never to the event bus. A watcher must
  // not emit the status itself.
  using Watcher = std::function<void(const nlohmann::json& status)>;
  std::uint64_t watch(Watcher watcher);
  void unwatch(std::uint64_t id);
  void notify_watchers(const nlohmann::json& status);

  // Held from reading the state to handing the payload over, so that emissions from different
  // threads reach the page in the order of the states they carry. Never held with another lock
  // of this state taken before it.
  std::mutex emit_mutex;

 private:
  LoginStateOptions options_;
  std::mutex threads_mutex_;
  std::condition_variable threads_done_;
  int running_threads_ = 0;
  std::mutex watchers_mutex_;
  std::map<std::uint64_t, Watcher> watchers_;
  std::uint64_t next_watcher_ = 1;
};

// The "login:status" payload and `login_status_get` answer, built from locked data.
nlohmann::json login_status_view(const LoginData& data);

// Reads the state under its lock, then emits "login:status" to the window "main".
void emit_login_status(App& app);

// The sign-in store account of a provider: "google-cloud" or "microsoft-cloud".
std::string_view store_account(oauth::IdentityProvider provider);

// Whole seconds since 1970-01-01 UTC; 0 for a time before that, so a clock set back before 1970
// judges cached tokens against 0 rather than against a negative time.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);
// unix_seconds of the system clock.
std::int64_t unix_now();

}  // namespace zonte::login
