#pragma once
// Bringing `LoginState` in line with the setup files and the sign-in store, at start-up and after
// every setup import: the configuration is derived at once and reported as "loading" (or
// "unavailable"); the saved sign-in is read on the "login-load" thread.

#include <expected>
#include <mutex>
#include <string>

namespace zonte {
class App;
}

namespace zonte::login {

inline constexpr std::string_view kSpawnLoadFailed = "spawn the login-load thread";

// Start-up: takes the data lock and runs load_login.
void start_login_load(App& app);

// Takes over the held data lock of LoginState and releases it before emitting. Fails only when
// the "login-load" thread cannot start; the status is then signedOut with that failure as the
// last error (never left at loading), and the event says so.
std::expected<void, std::string> load_login(App& app, std::unique_lock<std::mutex> held);

// The body of the "login-load" thread.
void login_load_thread(App& app);

}  // namespace zonte::login
