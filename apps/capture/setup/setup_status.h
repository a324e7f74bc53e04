#pragma once
// Where a valid setup sends data (`SetupDestination`) and the setup part of the sign-in status
// (`SetupStatus`), with their JSON forms: every key always present, null where empty, in a fixed
// order (ordered_json keeps it; plain json sorts keys).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zonte::setup {

struct StorageDestination {
  std::string account;
  std::string container;
  bool operator==(const StorageDestination&) const = default;
};

struct SetupDestination {
  std::string vendor;  // "google", "azure" or "zonte"
  std::optional<std::string> host;
  std::optional<std::string> region;
  std::optional<std::string> project;
  std::string provider = "none";  // "google", "microsoft" or "none"
  std::optional<std::string> domain;
  std::optional<std::string> tenant_id;
  std::optional<StorageDestination> storage;
  bool operator==(const SetupDestination&) const = default;
};

enum class SetupState { none, invalid, ready, account };

struct SetupStatus {
  SetupState state = SetupState::none;
  std::optional<std::string> reason;              // invalid only
  std::optional<SetupDestination> destination;    // ready and account only
  bool operator==(const SetupStatus&) const = default;
};

std::string_view setup_state_word(SetupState state);  // "none", "invalid", "ready", "account"

nlohmann::ordered_json setup_destination_json(const SetupDestination& destination);
nlohmann::ordered_json setup_status_json(const SetupStatus& status);

// For code that builds plain nlohmann::json payloads.
void to_json(nlohmann::json& out, const SetupDestination& destination);
void to_json(nlohmann::json& out, const SetupStatus& status);

}  // namespace zonte::setup
