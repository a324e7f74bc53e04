#pragma once
// The saved sign-in as the browser sign-in writes it: the `StoredLogin` record plus the
// directory (Google sign-in domain or Microsoft tenant) its account was checked against, so that
// a sign-in restored after the setup changed is checked against the current setup. Readers of
// the plain record ignore the extra member, and records without it still read.

#include "login/state.h"
#include "login/stored_records.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::login {

struct SavedSignIn {
  StoredLogin login;
  std::optional<std::string> directory;  // missing in records written without it
};

std::string saved_sign_in_text(const StoredLogin& login, std::string_view directory);

std::expected<std::optional<SavedSignIn>, std::string> read_saved_sign_in(const SignInStore& store,
                                                                          oauth::IdentityProvider provider);
std::expected<void, std::string> save_saved_sign_in(const SignInStore& store, oauth::IdentityProvider provider,
                                                    const StoredLogin& login, std::string_view directory);

// The user text when the saved sign-in was checked against another domain or tenant than the
// configuration names; nothing when it fits (or carries no directory to compare).
std::optional<std::string> saved_directory_mismatch(const SignInConfig& config, const SavedSignIn& saved);

}  // namespace zonte::login
