/*
 * Turns sign-in and account records into JSON text and back, and carries them to and from the
 * sign-in store. Saving builds the text, hands it to the store and then clears it; reading fetches
 * the plain text, parses it and clears it before judging the result. Both parsers share one strict
 * helper that returns the wanted members in the order asked for. A read has three outcomes: an
 * error, an empty optional when there is no entry, or the record. The overloads without a store
 * use the process-wide one.
 */
#include "login/stored_records.h"

#include "platform/core/json_strict.h"
#include "platform/core/seal.h"

#include <initializer_list>
#include <vector>

namespace zonte::login {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The indent of -1 gives one line without spaces, and ordered_json keeps the order of assignment,
// for example {"server":"s","key":"k"}.
std::string compact(const ordered_json& value) {
  // Names from an ID token could hold bytes that are not UTF-8: replace them rather than fail.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The object's members named in `names`, each required to be text; nothing otherwise.
std::optional<std::vector<std::string>> text_members(std::string_view text,
                                                    std::initializer_list<std::string_view> names) {
  StrictJsonOptions options;
  options.check_int64 = false;  // an ignored member may hold any number
  auto parsed = parse_json_strict(text, options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // The parsed copy may hold the secret; clear it before it is freed, whatever the outcome.
  struct Wipe {
    json& root;
    // Runs on every return below, the early ones too, and before `parsed` is destroyed because
    // `wipe` is declared after it. It clears each top-level string, not just the named members,
    // since an ignored one may be sensitive as well.
    ~Wipe() {
      for (auto& [key, value] : root.items()) {
        if (value.is_string()) clear_secret(value.get_ref<std::string&>());
      }
    }
  } wipe{*parsed};
  std::vector<std::string> values;
  for (std::string_view name : names) {
    auto it = parsed->find(name);
    // Empty text passes; null or a number does not. For {"email":"a"} the e-mail is found, "name"
    // is missing, and the whole record is refused.
    if (it == parsed->end() || !it->is_string()) return std::nullopt;
    values.push_back(it->get<std::string>());
  }
  return values;
}

}  // namespace

std::string stored_login_text(const StoredLogin& login) {
  ordered_json out = ordered_json::object();
  out["email"] = login.email;
  out["name"] = login.name;
  out["refreshToken"] = login.refresh_token;
  std::string text = compact(out);
  // The JSON object holds its own copy of the token, which can be cleared only after the dump. The
  // returned text still contains the token, so clearing that is up to the caller.
  clear_secret(out["refreshToken"].get_ref<std::string&>());
  return text;
}

std::string stored_account_text(const StoredAccount& account) {
  ordered_json out = stored_account_json(account);
  std::string text = compact(out);
  clear_secret(out["key"].get_ref<std::string&>());
  return text;
}

// The key stays in the returned object, because callers need it there; stored_account_text clears
// its own copy.
ordered_json stored_account_json(const StoredAccount& account) {
  ordered_json out = ordered_json::object();
  out["server"] = account.server;
  out["key"] = account.key;
  return out;
}

std::optional<StoredLogin> parse_stored_login(std::string_view text) {
  auto values = text_members(text, {"email", "name", "refreshToken"});
  if (!values) return std::nullopt;
  // The indexes follow the order of the names above, so both must change together.
  return StoredLogin{std::move((*values)[0]), std::move((*values)[1]), std::move((*values)[2])};
}

std::optional<StoredAccount> parse_stored_account(std::string_view text) {
  auto values = text_members(text, {"server", "key"});
  if (!values) return std::nullopt;
  return StoredAccount{std::move((*values)[0]), std::move((*values)[1])};
}

std::expected<std::optional<StoredLogin>, std::string> read_stored_login(const SignInStore& store,
                                                                         std::string_view account) {
  auto plain = store.read_store_entry(kStoreService, account);
  if (!plain) return std::unexpected(plain.error());
  if (!*plain) return std::optional<StoredLogin>();
  auto login = parse_stored_login(**plain);
  // Cleared after parsing, which has copied what it needs, and before the check, so an unreadable
  // record is wiped too.
  clear_secret(**plain);
  if (!login) return std::unexpected(std::string(kLoginUnreadable));
  return login;
}

std::expected<void, std::string> save_stored_login(const SignInStore& store, std::string_view account,
                                                   const StoredLogin& login) {
  std::string text = stored_login_text(login);
  // The result is kept rather than returned at once, so the text is cleared whether or not the
  // store accepted it.
  auto saved = store.put_store_entry(kStoreService, account, text);
  clear_secret(text);
  return saved;
}

std::expected<std::optional<StoredAccount>, std::string> read_stored_account(const SignInStore& store) {
  auto plain = store.read_store_entry(kStoreService, kZonteAccount);
  if (!plain) return std::unexpected(plain.error());
  if (!*plain) return std::optional<StoredAccount>();
  auto account = parse_stored_account(**plain);
  clear_secret(**plain);
  if (!account) return std::unexpected(std::string(kAccountUnreadable));
  return account;
}

std::expected<void, std::string> save_stored_account(const SignInStore& store, const StoredAccount& account) {
  std::string text = stored_account_text(account);
  auto saved = store.put_store_entry(kStoreService, kZonteAccount, text);
  clear_secret(text);
  return saved;
}

std::expected<std::optional<StoredLogin>, std::string> read_stored_login(std::string_view account) {
  return read_stored_login(sign_in_store(), account);
}

std::expected<void, std::string> save_stored_login(std::string_view account, const StoredLogin& login) {
  return save_stored_login(sign_in_store(), account, login);
}

std::expected<std::optional<StoredAccount>, std::string> read_stored_account() {
  return read_stored_account(sign_in_store());
}

std::expected<void, std::string> save_stored_account(const StoredAccount& account) {
  return save_stored_account(sign_in_store(), account);
}

}  // namespace zonte::login
