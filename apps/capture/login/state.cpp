/*
 * Holds the sign-in state, turns it into a JSON view and sends that view to the main window and to
 * registered watchers. The LoginData setters change fields only and send nothing;
 * emit_login_status takes the view under the data lock and sends it after letting go. LoginState
 * also counts the background threads it starts, so that shutdown can ask them to stop and wait for
 * the count to reach zero.
 */
#include "login/state.h"

#include "platform/core/app.h"
#include "platform/core/named_thread.h"

namespace zonte::login {

std::string_view status_word(SignInStatus status) {
  switch (status) {
    case SignInStatus::unavailable: return "unavailable";
    case SignInStatus::signedOut: return "signedOut";
    case SignInStatus::loading: return "loading";
    case SignInStatus::signingIn: return "signingIn";
    case SignInStatus::signedIn: return "signedIn";
    case SignInStatus::needsSignIn: return "needsSignIn";
  }
  // Reached only by a value outside the enum, since each named case returns above.
  return "unavailable";
}

// Wipes the texts of the old status, so callers must set the status first and fill in fields
// after, as the two setters below do. Tokens, config and the last error stay.
void LoginData::set_status(SignInStatus next) {
  status = next;
  name.clear();
  email.clear();
  reason.clear();
}

void LoginData::set_signed_in(std::string signed_in_name, std::string signed_in_email) {
  set_status(SignInStatus::signedIn);
  name = std::move(signed_in_name);
  email = std::move(signed_in_email);
}

void LoginData::set_needs_sign_in(std::string account_email, std::string why) {
  set_status(SignInStatus::needsSignIn);
  email = std::move(account_email);
  reason = std::move(why);
}

void LoginData::clear_cached_tokens() {
  for (auto& slot : cached) slot.reset();
}

void LoginData::release_pending_forget() {
  // A release without a matching count is ignored, so the count never goes below zero.
  if (pending_forgets > 0) --pending_forgets;
}

// Returns a reference so that the caller can change the count in place. Slot 0 is Google, slot 1
// any other provider.
std::uint64_t& LoginData::saved_sign_in_counter(oauth::IdentityProvider provider) {
  return saved_sign_ins[provider == oauth::IdentityProvider::google ? 0 : 1];
}

LoginState::LoginState() : LoginState(LoginStateOptions{}) {}

LoginState::LoginState(LoginStateOptions options) : options_(std::move(options)) {
  if (!options_.start_thread) {
    options_.start_thread = [](std::string name, std::function<void()> body) -> std::expected<void, std::string> {
      auto thread = NamedThread::start(std::move(name), std::move(body));
      if (!thread) return std::unexpected(thread.error());
      // Nobody keeps a handle to join, so the running count is the only way to wait for the
      // thread.
      thread->detach();
      return {};
    };
  }
}

oauth::ProviderOrigins LoginState::origins() const {
  return options_.origins ? *options_.origins : oauth::ProviderOrigins::published();
}

SignInStore& LoginState::store() const { return options_.store != nullptr ? *options_.store : sign_in_store(); }

std::int64_t LoginState::unix_now() const {
  return options_.clock ? unix_seconds(options_.clock()) : login::unix_now();
}

std::expected<void, std::string> LoginState::start_thread(std::string name, std::function<void()> body) {
  {
    std::lock_guard lock(threads_mutex_);
    // Counted before the start; otherwise a waiter could see zero while the thread is about to
    // run.
    ++running_threads_;
  }
  auto started = options_.start_thread(std::move(name), [this, body = std::move(body)] {
    body();
    std::lock_guard lock(threads_mutex_);
    --running_threads_;
    // Sent with the lock held, so a waiter cannot return and destroy this object before the call
    // is done. The thread uses this, so the state must outlive it.
    threads_done_.notify_all();
  });
  if (!started) {
    std::lock_guard lock(threads_mutex_);
    // Takes the count back, or each later wait would run to its timeout.
    --running_threads_;
    threads_done_.notify_all();
  }
  return started;
}

bool LoginState::wait_for_threads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(threads_mutex_);
  return threads_done_.wait_for(lock, timeout, [this] { return running_threads_ == 0; });
}

bool LoginState::stop_threads(std::chrono::milliseconds timeout) {
  // Only a request: a thread body has to look at the flag and return. False means some were still
  // running when time ran out.
  cancel = true;
  return wait_for_threads(timeout);
}

std::uint64_t LoginState::watch(Watcher watcher) {
  std::lock_guard lock(watchers_mutex_);
  std::uint64_t id = next_watcher_++;
  watchers_.emplace(id, std::move(watcher));
  return id;
}

void LoginState::unwatch(std::uint64_t id) {
  std::lock_guard lock(watchers_mutex_);
  watchers_.erase(id);
}

void LoginState::notify_watchers(const nlohmann::json& status) {
  std::map<std::uint64_t, Watcher> watchers;
  {
    std::lock_guard lock(watchers_mutex_);
    // Watchers run on a copy, without the lock, so one may call watch or unwatch. One removed
    // meanwhile may still get this last call.
    watchers = watchers_;
  }
  for (auto& [id, watcher] : watchers) watcher(status);
}

nlohmann::json login_status_view(const LoginData& data) {
  auto text_or_null = [](bool present, const std::string& text) {
    return present ? nlohmann::json(text) : nlohmann::json(nullptr);
  };
  const bool signed_in = data.status == SignInStatus::signedIn;
  const bool needs = data.status == SignInStatus::needsSignIn;
  nlohmann::json view;
  view["supported"] = true;
  view["configured"] = data.config.has_value();
  view["status"] = status_word(data.status);
  view["name"] = text_or_null(signed_in, data.name);
  // Shown in two states: needsSignIn still says which account it is about, while the name is null
  // there.
  view["email"] = text_or_null(signed_in || needs, data.email);
  view["reason"] = text_or_null(needs, data.reason);
  view["lastError"] = data.last_error ? nlohmann::json(*data.last_error) : nlohmann::json(nullptr);
  view["direct"] = true;
  view["provider"] = data.config ? nlohmann::json(oauth::wire_name(data.config->provider)) : nlohmann::json(nullptr);
  view["setup"] = data.setup;
  return view;
}

void emit_login_status(App& app) {
  auto& state = app.state<LoginState>();
  // Held until the watchers are done, so views go out in the order they were taken and an older
  // one cannot arrive last.
  std::lock_guard order(state.emit_mutex);
  nlohmann::json view;
  {
    std::lock_guard lock(state.data_mutex);
    view = login_status_view(state.data);
  }
  app.emit("login:status", view, EventTarget::to("main"));
  state.notify_watchers(view);
}

// These names end up in the entry file names and must equal the account constants in the store's
// header.
std::string_view store_account(oauth::IdentityProvider provider) {
  return provider == oauth::IdentityProvider::google ? "google-cloud" : "microsoft-cloud";
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Times before 1970 become 0.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::int64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace zonte::login
