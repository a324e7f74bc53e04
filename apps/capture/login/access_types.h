#pragma once
// What a request for a bearer token answers: the token with the account and sign-in generation
// it belongs to, or why there is none. One set of types for every caller; the AI code and
// meeting storage sync see them through the faces in login/access_faces.h.

#include <cstdint>
#include <expected>
#include <string>

namespace zonte::login {

struct AccessGrant {
  std::string token;    // the bearer token: memory only, never logged
  std::string account;  // e-mail of the signed-in account the token was obtained for
  std::uint64_t generation = 0;
  bool operator==(const AccessGrant&) const = default;
};

// Why the AI provider's token could not be had.
struct SignInProblem {
  enum class Kind { NotSignedIn, SignInAgain, Message };
  Kind kind = Kind::NotSignedIn;
  std::string text;  // Message only

  static SignInProblem not_signed_in() { return {Kind::NotSignedIn, {}}; }
  static SignInProblem sign_in_again() { return {Kind::SignInAgain, {}}; }
  static SignInProblem message(std::string text) { return {Kind::Message, std::move(text)}; }
  bool operator==(const SignInProblem&) const = default;
};

// Why `access_token` gave no token. The first four cases belong to the storage purpose, SignIn
// to the provider purpose.
struct AccessError {
  enum class Kind { NotSignedIn, NotMicrosoft, Declined, Failed, SignIn };
  Kind kind = Kind::NotSignedIn;
  std::string text;       // Declined and Failed
  SignInProblem problem;  // SignIn

  static AccessError not_signed_in() { return {Kind::NotSignedIn, {}, {}}; }
  static AccessError not_microsoft() { return {Kind::NotMicrosoft, {}, {}}; }
  static AccessError declined(std::string text) { return {Kind::Declined, std::move(text), {}}; }
  static AccessError failed(std::string text) { return {Kind::Failed, std::move(text), {}}; }
  static AccessError sign_in(SignInProblem problem) { return {Kind::SignIn, {}, std::move(problem)}; }
  bool operator==(const AccessError&) const = default;
};

using AccessOutcome = std::expected<AccessGrant, AccessError>;

}  // namespace zonte::login
