#pragma once
// Bearer tokens for the signed-in user: `access_token` serves a purpose's token from the cache
// while at least 301 s of it remain, and otherwise refreshes it with the saved refresh token,
// one refresh at a time for both purposes (LoginState's refresh gate); callers that waited for a
// refresh of their purpose take its outcome instead of making their own request. For the
// provider purpose it keeps LoginState in step: a refresh token that no longer works becomes
// "sign in again", other failures become the status's lastError.

#include "login/access_types.h"
#include "login/state.h"
#include "login/stored_records.h"
#include "oauth/token.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::login {

// "offline_access" and the Azure Storage default scope.
inline constexpr std::string_view kStorageScope = "offline_access https://storage.azure.com/.default";
inline constexpr std::string_view kNoSavedSignIn = "no saved sign-in in the keychain";
inline constexpr std::string_view kNoOAuthClient = "no OAuth client in this build";
// A token served from the cache keeps at least this long.
inline constexpr std::int64_t kCacheMarginSeconds = 301;

// Runs on the async runtime. Force skips the cache and the fallback token.
boost::asio::awaitable<AccessOutcome> access_token(App& app, TokenPurpose purpose, bool force);

// The AI face: every failure is a SignInProblem.
boost::asio::awaitable<std::expected<AccessGrant, SignInProblem>> provider_access_token(App& app, bool force);
// The storage face: the storage cases of AccessError.
boost::asio::awaitable<AccessOutcome> storage_access_token(App& app, bool force);

// The awaited steps of a refresh.
using SavedLoginRead = std::expected<std::optional<StoredLogin>, std::string>;
boost::asio::awaitable<SavedLoginRead> access_read_saved_login(App& app);
boost::asio::awaitable<oauth::TokenResult> access_refresh(App& app, std::string refresh_token, TokenPurpose purpose);
boost::asio::awaitable<std::expected<void, std::string>> access_save_refreshed_login(App& app, std::string account,
                                                                                     std::uint64_t generation,
                                                                                     std::string refresh_token);
// Turns signedIn into needsSignIn and forgets the saved sign-in, only while the given account is
// still signed in under the given generation. Also for the AI code when a provider refuses a
// token it was handed (the grant's account and generation).
boost::asio::awaitable<void> mark_sign_in_again(App& app, std::string account, std::uint64_t generation,
                                                std::string reason);

// Blocking: the saved sign-in of the configured provider ("microsoft-cloud" or "google-cloud").
SavedLoginRead read_saved_login_task(const SignInStore& store, bool is_microsoft);

}  // namespace zonte::login
