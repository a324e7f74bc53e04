#pragma once
// The claims of an ID token and the check that the account belongs to the company's setup:
// the Google sign-in domain or the Microsoft directory.

#include "oauth/provider.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::login {

struct IdTokenClaims {
  std::string subject;   // "sub"
  std::string issuer;    // "iss"
  std::string audience;  // "aud"
  std::optional<std::string> email;
  std::optional<std::string> hosted_domain;  // "hd"
  std::optional<std::string> name;
  std::optional<std::string> tenant;  // "tid"
  std::optional<std::string> object_id;  // "oid"
  std::optional<std::string> preferred_username;
  std::int64_t expiry = 0;  // "exp", Unix seconds
  bool email_verified = false;
};

struct SignedInAccount {
  std::string name;
  std::string email;
  bool operator==(const SignedInAccount&) const = default;
};

// Whose accounts may sign in: the Google sign-in domain, or the Microsoft tenant id.
struct AccountRule {
  oauth::IdentityProvider provider;
  std::string directory;
};

// Reads the payload without checking the signature: the token came straight from the token
// endpoint over TLS. Failures begin "id_token: ".
std::expected<IdTokenClaims, std::string> parse_id_token_claims(std::string_view id_token);

std::expected<SignedInAccount, std::string> check_sign_in_domain(const AccountRule& rule,
                                                                 const IdTokenClaims& claims);
std::expected<SignedInAccount, std::string> check_id_token_account(const IdTokenClaims& claims,
                                                                   std::string_view tenant_id);

}  // namespace zonte::login
