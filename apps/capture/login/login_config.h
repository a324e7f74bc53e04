#pragma once
// The sign-in configuration derived from the two setup files: which provider the user signs in
// with, with which OAuth client, and whose accounts are allowed; plus the setup part of the
// sign-in status. A plain derivation without state or side effects besides reading "ai.json".

#include "oauth/client.h"
#include "oauth/provider.h"
#include "setup/setup_status.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zonte::login {

// No usable setup (a Google setup without a project).
struct LoginNone {
  bool operator==(const LoginNone&) const = default;
};

// A setup with a problem; the reason names the file it is about.
struct LoginInvalid {
  std::string reason;
  bool operator==(const LoginInvalid&) const = default;
};

// A direct setup the user can sign in with.
struct LoginReady {
  std::string directory;  // Google: the sign-in domain; Microsoft: the tenant id
  oauth::OAuthClient client;
  oauth::OAuthProvider oauth;
  oauth::IdentityProvider provider;
  setup::SetupDestination destination;
};

// A hosted-account setup: no sign-in of its own.
struct LoginAccount {
  setup::SetupDestination destination;
  bool operator==(const LoginAccount&) const = default;
};

using LoginConfig = std::variant<LoginNone, LoginInvalid, LoginReady, LoginAccount>;

inline constexpr std::string_view kDomainNotADomain = "ai.json: the sign-in domain is not a domain name";
inline constexpr std::string_view kNoSignInDomain =
    "ai.json: no sign-in domain. Import the setup files from your IT person again";
inline constexpr std::string_view kNoGoogleSignIn = "oauth-clients.json: no Google sign-in in it";

// From texts the caller holds (the setup import's picked files); reads no file.
LoginConfig check_login_setup(std::string_view ai_json, const std::optional<std::string>& clients,
                              const oauth::ProviderOrigins& origins = oauth::ProviderOrigins::published());

// From "ai.json" in the app-data folder (nothing: unresolved; a missing file gives the built-in
// default) and the clients text the caller read with read_oauth_clients.
LoginConfig load_login_config(const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::string>& clients,
                              const oauth::ProviderOrigins& origins = oauth::ProviderOrigins::published());

setup::SetupStatus setup_status_of(const LoginConfig& config);

}  // namespace zonte::login
