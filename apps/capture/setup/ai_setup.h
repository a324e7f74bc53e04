#pragma once
// "ai.json", the company's AI setup for this computer: its validated content (`AiSetup`), the
// one parser every reader uses, the domain-name test, the hosted-account key check and the
// texts the AI status shows for a broken setup. Readers without a file get the built-in default
// setup: a hosted account on the build's default website and server.

#include "oauth/provider.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zonte::setup {

// Properties of the Azure cloud that an Azure setup must name exactly.
inline constexpr std::string_view kAzureHostSuffix = "cognitiveservices.azure.com";
inline constexpr std::string_view kAzureDefaultScope = "https://cognitiveservices.azure.com/.default";

struct GoogleVendor {
  std::string project;  // trimmed
  bool operator==(const GoogleVendor&) const = default;
};

struct AzureVendor {
  std::string host;    // name + "." + kAzureHostSuffix, without scheme
  std::string region;  // "swedencentral"
  std::vector<std::string> phrase_list;
  std::optional<std::string> chat;            // chat deployment name
  std::optional<std::string> voice_endpoint;  // "wss://<host>/voice-live/realtime"
  bool operator==(const AzureVendor&) const = default;
};

struct ZonteVendor {
  std::string server;               // as written, "https://" included
  std::optional<std::string> site;  // as written
  bool operator==(const ZonteVendor&) const = default;
};

using AiVendor = std::variant<GoogleVendor, AzureVendor, ZonteVendor>;

struct MeetingStorage {
  std::string account;
  std::string container;
  bool audio = false;
  bool operator==(const MeetingStorage&) const = default;
};

struct SignInSetup {
  std::optional<std::string> domain;  // trimmed, never empty
  oauth::IdentityProvider provider;
  bool operator==(const SignInSetup&) const = default;
};

struct AiSetup {
  std::optional<MeetingStorage> meeting_storage;  // direct setups only
  std::optional<SignInSetup> sign_in;             // present exactly for direct setups
  AiVendor vendor;
  bool operator==(const AiSetup&) const = default;
};

// A setup error: the missing-project error (a Google setup without a usable project), which
// has no text, or a message (without the file name in front).
struct SetupError {
  std::optional<std::string> message;

  static SetupError missing_project() { return {}; }
  static SetupError text(std::string message) { return {std::move(message)}; }
  bool is_missing_project() const { return !message.has_value(); }
  bool operator==(const SetupError&) const = default;
};

inline constexpr std::string_view kCannotRead = "the file cannot be read";

std::expected<AiSetup, SetupError> parse_ai_setup(std::string_view text);

// The text of "ai.json" in the app-data folder; the built-in default setup when there is no
// folder or no file; "the file cannot be read" for any other failure (text that is not UTF-8
// included).
std::expected<std::string, std::string> read_ai_json(const std::optional<std::filesystem::path>& folder);

// {"vendor":"zonte","zonte":{"site":S,"server":V}} with the build's defaults.
std::string default_ai_setup_text();

bool is_domain_name(std::string_view text);

// The account key of a hosted-account setup file, or a message.
std::expected<std::string, std::string> parse_account_key(std::string_view text);

// The readiness reason of the AI status for a setup error.
std::string ai_setup_status_text(const SetupError& error);

// The host of the hosted-account website as the import's preview shows it: `site` without a
// leading "https://" or "http://"; nothing without a site.
std::optional<std::string> account_site_host(const ZonteVendor& vendor);

}  // namespace zonte::setup
