/*
 * Builds tokens around hand-written JSON payloads and runs them through the parser and the account
 * checks. token_with wraps a payload in three segments, base_payload supplies the required claims,
 * and claims_from joins both with the parser for the account tests. Both account tests go through
 * check_sign_in_domain, so they also cover its choice between the providers.
 */
#include "login/id_token.h"
#include "oauth/base64url.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

// The outer segments are fixed text, since the parser reads only the middle one. The cast is there
// because the bytes are passed on as unsigned char.
std::string token_with(std::string_view payload) {
  auto bytes = std::span(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
  return "eyJhbGciOiJub25lIn0." + oauth::base64url_encode(bytes) + ".sig";
}

// The extra text is spliced in behind "exp", so it must be empty or begin with a comma.
std::string base_payload(std::string_view extra) {
  return std::string(R"({"sub":"s","iss":"i","aud":"a","exp":1700000000)") + std::string(extra) + "}";
}

TEST(IdTokenClaims, ReadsTheClaims) {
  // The unknown claim "other" shows that extra members do not disturb the parse.
  auto claims = parse_id_token_claims(token_with(base_payload(
      R"(,"email":"e@x.com","hd":"x.com","name":"N","tid":"T","oid":"O","preferred_username":"P","email_verified":true,"other":[1])")));
  ASSERT_TRUE(claims.has_value()) << claims.error();
  EXPECT_EQ(claims->subject, "s");
  EXPECT_EQ(claims->issuer, "i");
  EXPECT_EQ(claims->audience, "a");
  EXPECT_EQ(claims->expiry, 1700000000);
  EXPECT_EQ(claims->email, "e@x.com");
  EXPECT_EQ(claims->hosted_domain, "x.com");
  EXPECT_EQ(claims->name, "N");
  EXPECT_EQ(claims->tenant, "T");
  EXPECT_EQ(claims->object_id, "O");
  EXPECT_EQ(claims->preferred_username, "P");
  EXPECT_TRUE(claims->email_verified);

  // A negative expiry takes the signed branch of integer_claim. The number as email and the string
  // as email_verified have the wrong type, so they read as absent and false without failing the
  // token.
  auto lean = parse_id_token_claims(token_with(R"({"sub":"s","iss":"i","aud":"a","exp":-3,"email":5,"email_verified":"true"})"));
  ASSERT_TRUE(lean.has_value());
  EXPECT_EQ(lean->expiry, -3);
  EXPECT_FALSE(lean->email);
  EXPECT_FALSE(lean->email_verified);
}

TEST(IdTokenClaims, Refusals) {
  // The rows follow the parser's order: segments, decoding, object, then the required claims.
  // Symbol 61 is "=", found at offset 15 after fifteen valid characters, so padding is refused;
  // symbol 43 is "+", which base64url replaces with "-". An audience given as an array is refused
  // as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.b", "id_token: not three segments"},
      {"a.b.c.d", "id_token: not three segments"},
      {"x.eyJzdWIiOiJzIn0=.y", "id_token: invalid symbol 61, offset 15"},
      {"x.ab+c.y", "id_token: invalid symbol 43, offset 2"},
      {token_with("[1]"), "id_token: no sub"},
      {token_with(R"({"iss":"i","aud":"a","exp":1})"), "id_token: no sub"},
      {token_with(R"({"sub":"s","aud":"a","exp":1})"), "id_token: no iss"},
      {token_with(R"({"sub":"s","iss":"i","aud":["a"],"exp":1})"), "id_token: no aud"},
      {token_with(R"({"sub":"s","iss":"i","aud":"a","exp":"1"})"), "id_token: no exp"},
      {token_with(R"({"sub":"s","iss":"i","aud":"a","exp":1.5})"), "id_token: no exp"},
      {token_with(R"({"sub":"s","iss":"i","aud":"a","exp":9223372036854775808})"), "id_token: no exp"},
      {token_with(R"({"sub":"s","iss":"i","aud":"a"})"), "id_token: no exp"},
  };
  for (const auto& [token, text] : cases) {
    auto claims = parse_id_token_claims(token);
    // ASSERT ends the test here if a token is accepted, because error() may not be called on a
    // result that holds a value.
    ASSERT_FALSE(claims.has_value()) << token;
    EXPECT_EQ(claims.error(), text) << token;
  }
  // An empty middle segment decodes to nothing and fails as JSON.
  auto empty = parse_id_token_claims("a..c");
  ASSERT_FALSE(empty.has_value());
  // Only the beginning is compared, which leaves the JSON library's detailed wording out of the
  // test.
  EXPECT_TRUE(empty.error().starts_with("id_token: syntax error at byte ")) << empty.error();
}

// Dereferences without a check, so the extra claims must leave the payload parseable; an error
// result here would be undefined behaviour.
IdTokenClaims claims_from(std::string_view extra) { return *parse_id_token_claims(token_with(base_payload(extra))); }

TEST(AccountCheck, Google) {
  AccountRule rule{oauth::IdentityProvider::google, "example.com"};
  struct Case {
    std::string claims;
    std::expected<SignedInAccount, std::string> result;
  };
  // The first three rows are accepted: a blank name gives way to the email, while a blank email is
  // kept as it stands. The refusals cover an unverified email, a domain in other case, a missing
  // domain and a missing email.
  const std::vector<Case> cases = {
      {R"(,"email":"a@example.com","hd":"example.com","email_verified":true,"name":"Ann")",
       SignedInAccount{"Ann", "a@example.com"}},
      {R"(,"email":"a@example.com","hd":"example.com","email_verified":true,"name":"   ")",
       SignedInAccount{"a@example.com", "a@example.com"}},
      {R"(,"email":" ","hd":"example.com","email_verified":true)", SignedInAccount{" ", " "}},
      {R"(,"email":"a@example.com","hd":"example.com","email_verified":"true")", std::unexpected("Use your example.com account")},
      {R"(,"email":"a@example.com","hd":"Example.com","email_verified":true)", std::unexpected("Use your example.com account")},
      {R"(,"email":"a@gmail.com","email_verified":true)", std::unexpected("Use your example.com account")},
      {R"(,"hd":"example.com","email_verified":true)", std::unexpected("the ID token carries no email")},
  };
  for (const auto& c : cases) EXPECT_EQ(check_sign_in_domain(rule, claims_from(c.claims)), c.result) << c.claims;
}

TEST(AccountCheck, Microsoft) {
  const std::string tenant = "abcdef01-2345-6789-abcd-ef0123456789";
  AccountRule rule{oauth::IdentityProvider::microsoft, tenant};
  struct Case {
    std::string claims;
    std::expected<SignedInAccount, std::string> result;
  };
  const std::string other = "Use your work account from the directory in your setup files";
  // The first row matches the tenant in upper case. The next two try blank texts: the username
  // replaces a blank email, but a username of one tab leaves no email at all. The last two have a
  // different tenant and none.
  const std::vector<Case> cases = {
      {R"(,"tid":"ABCDEF01-2345-6789-ABCD-EF0123456789","email":"a@c.com","name":"A")", SignedInAccount{"A", "a@c.com"}},
      {R"(,"tid":"abcdef01-2345-6789-abcd-ef0123456789","email":"  ","preferred_username":"u@c.com","name":" ")",
       SignedInAccount{"u@c.com", "u@c.com"}},
      {R"(,"tid":"abcdef01-2345-6789-abcd-ef0123456789","preferred_username":"\t")", std::unexpected("the ID token carries no email")},
      {R"(,"tid":"00000000-2345-6789-abcd-ef0123456789","email":"a@c.com")", std::unexpected(other)},
      {R"(,"email":"a@c.com")", std::unexpected(other)},
  };
  for (const auto& c : cases) EXPECT_EQ(check_sign_in_domain(rule, claims_from(c.claims)), c.result) << c.claims;
}

}  // namespace
}  // namespace zonte::login
