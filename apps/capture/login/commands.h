#pragma once
// The page's four sign-in commands. None takes arguments or checks the calling window; all
// answer at once (on the UI thread) and report changes with "login:status".

#include "oauth/provider.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

class LoginState;

inline constexpr std::string_view kImportSetupFirst = "Import the setup files first";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kStillReading = "still reading the saved sign-in";
inline constexpr std::string_view kAlreadyRunning = "a sign-in is already running";
inline constexpr std::string_view kAlreadySignedIn = "already signed in";
inline constexpr std::string_view kSpawnSignInFailed = "spawn the login-signin thread";

nlohmann::json login_status_get(App& app);
// Null, or one of the guard sentences.
std::expected<nlohmann::json, std::string> login_sign_in(App& app);
nlohmann::json login_cancel(App& app);
// Null, or the system's text when the "login-forget" thread cannot start.
std::expected<nlohmann::json, std::string> login_sign_out(App& app);

// Deletes the provider's saved sign-in unless a newer sign-in of that provider was saved since
// `noted_count` was read; lowers the pending-forget counter at its end.
std::expected<void, std::string> forget_saved_sign_in(LoginState& state,
                                                      std::optional<oauth::IdentityProvider> provider,
                                                      std::uint64_t noted_count);
void login_forget_thread(App& app, std::optional<oauth::IdentityProvider> provider, std::uint64_t noted_count);

}  // namespace zonte::login
