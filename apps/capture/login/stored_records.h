#pragma once
// The two records of the sign-in store: the saved sign-in (`StoredLogin`, under "google-cloud"
// or "microsoft-cloud") and the hosted-account key (`StoredAccount`, under "zonte-account").
// Written as compact JSON in a fixed member order; read strictly: every member must be text and
// appear once, other members are ignored, anything else makes the entry unreadable.

#include "login/sign_in_store.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::login {

struct StoredLogin {
  std::string email;
  std::string name;
  std::string refresh_token;  // a secret: never logged or shown
  bool operator==(const StoredLogin&) const = default;
};

struct StoredAccount {
  std::string server;
  std::string key;  // a secret: never logged or shown
  bool operator==(const StoredAccount&) const = default;
};

inline constexpr std::string_view kLoginUnreadable = "keychain: the saved sign-in is unreadable";
inline constexpr std::string_view kAccountUnreadable = "keychain: the saved account is unreadable";

std::string stored_login_text(const StoredLogin& login);        // {"email":..,"name":..,"refreshToken":..}
std::string stored_account_text(const StoredAccount& account);  // {"server":..,"key":..}
std::optional<StoredLogin> parse_stored_login(std::string_view text);
std::optional<StoredAccount> parse_stored_account(std::string_view text);
// The answer of zonte_account_get: {"server", "key"} in that order.
nlohmann::ordered_json stored_account_json(const StoredAccount& account);

// On a given store (tests and callers holding their own) ...
std::expected<std::optional<StoredLogin>, std::string> read_stored_login(const SignInStore& store,
                                                                         std::string_view account);
std::expected<void, std::string> save_stored_login(const SignInStore& store, std::string_view account,
                                                   const StoredLogin& login);
std::expected<std::optional<StoredAccount>, std::string> read_stored_account(const SignInStore& store);
std::expected<void, std::string> save_stored_account(const SignInStore& store, const StoredAccount& account);

// ... and on the process-wide store.
std::expected<std::optional<StoredLogin>, std::string> read_stored_login(std::string_view account);
std::expected<void, std::string> save_stored_login(std::string_view account, const StoredLogin& login);
std::expected<std::optional<StoredAccount>, std::string> read_stored_account();
std::expected<void, std::string> save_stored_account(const StoredAccount& account);

}  // namespace zonte::login
