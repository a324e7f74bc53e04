/*
 * Decodes the middle segment of an ID token into claims, then decides whether they belong to an
 * account the setup admits. Parsing insists on sub, iss, aud and exp and leaves the other claims
 * optional, so the account checks decide which of those matter. check_sign_in_domain serves both
 * providers: it settles Google itself and passes Microsoft on to check_id_token_account. Failures
 * travel as text in std::expected.
 */
#include "login/id_token.h"

#include "login/text_cuts.h"
#include "oauth/base64url.h"
#include "platform/core/json_strict.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace zonte::login {
namespace {

constexpr std::string_view kNoEmail = "the ID token carries no email";

// A claim of another JSON type counts as absent: "email":5 gives nullopt, where get on it would
// throw.
std::optional<std::string> text_claim(const nlohmann::json& payload, const char* name) {
  auto it = payload.find(name);
  if (it != payload.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::optional<std::int64_t> integer_claim(const nlohmann::json& payload, const char* name) {
  auto it = payload.find(name);
  if (it == payload.end()) return std::nullopt;
  // This branch must come first, because is_number_integer is true for unsigned values too.
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    // 9223372036854775808 is one above the int64 maximum and would turn negative in the cast, so
    // it counts as absent.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

bool filled(const std::optional<std::string>& text) { return text && !trim_white(*text).empty(); }

// Folds A to Z only, so the result does not depend on the locale.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::expected<IdTokenClaims, std::string> parse_id_token_claims(std::string_view id_token) {
  std::size_t first = id_token.find('.');
  // Without a first dot the second search is skipped, because npos + 1 wraps to 0 and would search
  // from the start again.
  std::size_t second = first == std::string_view::npos ? first : id_token.find('.', first + 1);
  // Exactly two dots pass. The third search runs only once the second dot is known to exist.
  if (first == std::string_view::npos || second == std::string_view::npos ||
      id_token.find('.', second + 1) != std::string_view::npos) {
    return std::unexpected(std::string("id_token: not three segments"));
  }
  auto bytes = oauth::base64url_decode(id_token.substr(first + 1, second - first - 1));
  if (!bytes) return std::unexpected("id_token: " + bytes.error());
  nlohmann::json payload;
  try {
    payload = nlohmann::json::parse(*bytes);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("id_token: " + json_error_text(e));
  }
  // Valid JSON that is no object, such as [1], has no claims and gets the message for a missing
  // sub.
  if (!payload.is_object()) return std::unexpected(std::string("id_token: no sub"));

  IdTokenClaims claims;
  auto sub = text_claim(payload, "sub");
  if (!sub) return std::unexpected(std::string("id_token: no sub"));
  auto iss = text_claim(payload, "iss");
  if (!iss) return std::unexpected(std::string("id_token: no iss"));
  auto aud = text_claim(payload, "aud");
  if (!aud) return std::unexpected(std::string("id_token: no aud"));
  auto exp = integer_claim(payload, "exp");
  if (!exp) return std::unexpected(std::string("id_token: no exp"));
  claims.subject = std::move(*sub);
  claims.issuer = std::move(*iss);
  claims.audience = std::move(*aud);
  claims.expiry = *exp;
  claims.email = text_claim(payload, "email");
  claims.hosted_domain = text_claim(payload, "hd");
  claims.name = text_claim(payload, "name");
  claims.tenant = text_claim(payload, "tid");
  claims.object_id = text_claim(payload, "oid");
  claims.preferred_username = text_claim(payload, "preferred_username");
  auto verified = payload.find("email_verified");
  // Only the JSON value true counts; the string "true" leaves the flag false.
  claims.email_verified = verified != payload.end() && verified->is_boolean() && verified->get<bool>();
  return claims;
}

std::expected<SignedInAccount, std::string> check_sign_in_domain(const AccountRule& rule,
                                                                 const IdTokenClaims& claims) {
  if (rule.provider == oauth::IdentityProvider::microsoft) return check_id_token_account(claims, rule.directory);
  // The comparison is exact, so "Example.com" does not match "example.com". An account without a
  // hosted domain is refused whatever its email says.
  if (!claims.email_verified || !claims.hosted_domain || *claims.hosted_domain != rule.directory) {
    return std::unexpected("Use your " + rule.directory + " account");
  }
  if (!claims.email) return std::unexpected(std::string(kNoEmail));
  std::string name = filled(claims.name) ? *claims.name : *claims.email;
  return SignedInAccount{std::move(name), *claims.email};
}

std::expected<SignedInAccount, std::string> check_id_token_account(const IdTokenClaims& claims,
                                                                   std::string_view tenant_id) {
  // Tenant ids are compared without regard to case, unlike the Google domain.
  if (!claims.tenant || !equal_ignoring_ascii_case(*claims.tenant, tenant_id)) {
    return std::unexpected(std::string("Use your work account from the directory in your setup files"));
  }
  std::string email;
  // A blank email is treated like a missing one, and the preferred username takes its place if it
  // has any text.
  if (filled(claims.email)) email = *claims.email;
  else if (filled(claims.preferred_username)) email = *claims.preferred_username;
  else return std::unexpected(std::string(kNoEmail));
  std::string name = filled(claims.name) ? *claims.name : email;
  return SignedInAccount{std::move(name), std::move(email)};
}

}  // namespace zonte::login
