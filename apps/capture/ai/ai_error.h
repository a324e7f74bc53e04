#pragma once
// `AiError`: how every call to an AI provider fails, one-shot requests and live transcription
// alike, with its Azure part (`AzureError`) and the token step's part (`AiAccessError`). Plain
// data that owns its texts; it reaches the page or a log line only as the short user text that
// `ai_error_text` makes of it. No case carries a provider's body, only a few short fields, and
// those are cut to plain, short texts (`provider_detail`) before they are kept.

#include "login/access_faces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::ai {

using AiAccessError = login::AiAccessError;

struct AzureError {
  enum class Kind {
    NoChatModel,
    SignInUnreachable,
    NoAccess,           // text: the endpoint host
    DeploymentMissing,  // text: the chat deployment
    SignInRefused,
    Blocked,  // text: the reason word
    NoText,
    Unreadable,
    Answered,  // text: the error code (may be empty), status
    Timeout,
    Unreachable,
    NoVoiceService,  // text: the voice endpoint
    TooManyLiveSessions,
    LiveRefused,  // text: the detail (may be empty)
  };
  Kind kind = Kind::Unreachable;
  std::string text;
  std::uint16_t status = 0;

  static AzureError of(Kind kind, std::string text = {}) { return {kind, std::move(text), 0}; }
  static AzureError answered(std::string code, std::uint16_t status) {
    return {Kind::Answered, std::move(code), status};
  }
  bool operator==(const AzureError&) const = default;
};

struct AiError {
  enum class Kind {
    Access,        // access
    Setup,         // setup: the setup's problem text, or none
    Message,       // text, shown unchanged
    VertexAccess,  // text: the Google Cloud project
    ScopeRefused,
    ModelNotServed,
    Azure,  // azure
    LiveModelNotServed,
    LiveRefused,  // text: the detail (may be empty)
    SignInRefused,
    Blocked,  // text: the reason
    NoText,
    Unreadable,
    Answered,  // status, text: the detail (may be empty)
    Timeout,
    Unreachable,
  };
  Kind kind = Kind::Unreachable;
  AiAccessError access;
  std::optional<std::string> setup;
  std::string text;
  AzureError azure;
  std::uint16_t status = 0;

  static AiError of(Kind kind, std::string text = {}) {
    AiError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
  static AiError from_access(AiAccessError access) {
    AiError e = of(Kind::Access);
    e.access = std::move(access);
    return e;
  }
  static AiError from_setup(std::optional<std::string> problem) {
    AiError e = of(Kind::Setup);
    e.setup = std::move(problem);
    return e;
  }
  static AiError message(std::string text) { return of(Kind::Message, std::move(text)); }
  static AiError from_azure(AzureError azure) {
    AiError e = of(Kind::Azure);
    e.azure = std::move(azure);
    return e;
  }
  static AiError answered(std::uint16_t status, std::string detail) {
    AiError e = of(Kind::Answered, std::move(detail));
    e.status = status;
    return e;
  }
  bool operator==(const AiError&) const = default;
};

inline constexpr std::string_view kHostedAccountAi = "A Zonte account does its AI on the account's server";
inline constexpr std::string_view kScopeRefusedText =
    "Google Cloud access was not allowed \u2014 sign in again and allow it";

// The user text; never empty except for a Message whose own text is empty.
std::string ai_error_text(const AiError& error);
std::string azure_error_text(const AzureError& error);

// Message with "A Zonte account does its AI on the account's server".
AiError hosted_account_ai_error();

// A text taken from a provider's answer as it may be kept in an error: control characters
// become spaces, invalid UTF-8 becomes U+FFFD, and it is cut to at most 64 characters.
std::string provider_detail(std::string_view text);

}  // namespace zonte::ai
