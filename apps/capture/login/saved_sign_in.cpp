/*
 * Stores and reloads a sign-in together with the directory its account was checked against, and
 * compares that directory with the current setup. Writing extends the plain record's JSON by one
 * member; reading runs the plain parser first and then picks the extra member out of the same
 * text. Text and token copies made along the way are cleared once they have served.
 */
#include "login/saved_sign_in.h"

#include <nlohmann/json.hpp>

namespace zonte::login {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string saved_sign_in_text(const StoredLogin& login, std::string_view directory) {
  std::string text = stored_login_text(login);
  // Same members in the same order as the plain record, the directory last.
  text.pop_back();
  text += ",\"directory\":";
  // Dumping through the JSON library adds the quotes and escapes, so example.com becomes
  // "example.com" and a quote inside the value cannot end the string early.
  text += nlohmann::json(std::string(directory)).dump();
  text += '}';
  return text;
}

std::expected<std::optional<SavedSignIn>, std::string> read_saved_sign_in(const SignInStore& store,
                                                                          oauth::IdentityProvider provider) {
  auto plain = store.read_store_entry(kStoreService, store_account(provider));
  if (!plain) return std::unexpected(plain.error());
  // No entry is a normal result, an empty optional, and stays distinct from a store that failed or
  // a record that cannot be read.
  if (!plain->has_value()) return std::optional<SavedSignIn>();
  // A reference, so clearing `text` later clears the buffer the store returned and not a copy.
  std::string& text = **plain;
  auto login = parse_stored_login(text);
  if (!login) {
    clear_secret(text);
    return std::unexpected(std::string(kLoginUnreadable));
  }
  SavedSignIn saved{std::move(*login), std::nullopt};
  // parse_stored_login has already refused anything but one well-formed object.
  auto object = nlohmann::json::parse(text, nullptr, false);
  clear_secret(text);
  if (object.is_object()) {
    auto it = object.find("directory");
    if (it != object.end() && it->is_string()) saved.directory = it->get<std::string>();
    // The parsed tree holds its own copy of the refresh token, which clearing `text` does not
    // reach.
    if (auto token = object.find("refreshToken"); token != object.end() && token->is_string()) {
      std::string& copy = token->get_ref<std::string&>();
      clear_secret(copy);
    }
  }
  return std::optional<SavedSignIn>(std::move(saved));
}

std::expected<void, std::string> save_saved_sign_in(const SignInStore& store, oauth::IdentityProvider provider,
                                                    const StoredLogin& login, std::string_view directory) {
  std::string text = saved_sign_in_text(login, directory);
  auto written = store.put_store_entry(kStoreService, store_account(provider), text);
  clear_secret(text);
  return written;
}

std::optional<std::string> saved_directory_mismatch(const SignInConfig& config, const SavedSignIn& saved) {
  if (!saved.directory) return std::nullopt;
  // Google domains must match exactly, while tenants may differ in ASCII case, so ABCD-1 fits
  // abcd-1.
  if (config.provider == oauth::IdentityProvider::google) {
    if (*saved.directory == config.directory) return std::nullopt;
    return "Use your " + config.directory + " account";
  }
  if (equal_ignoring_ascii_case(*saved.directory, config.directory)) return std::nullopt;
  return std::string("Use your work account from the directory in your setup files");
}

}  // namespace zonte::login
