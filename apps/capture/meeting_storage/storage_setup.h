#pragma once
// What every sync needs before it can start: the storage setup from ai.json and the Documents
// folder, the first-configured time kept in "meeting-storage.json", a meeting folder name
// resolved to a folder inside the events folder, and the status the page asks for.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

struct StorageSetup {
  std::string account;
  std::string container;
  bool audio = false;
  App* app = nullptr;
  std::filesystem::path events_folder;  // Documents/Zonte/events, not tested for existence
};

struct StorageStatus {
  bool configured = false;
  bool signed_in = false;
  std::optional<std::string> latched;
  std::optional<std::string> account;
  std::optional<std::string> container;
  bool operator==(const StorageStatus&) const = default;
};
nlohmann::json to_json(const StorageStatus& status);

inline constexpr std::string_view kNotPlainName = "not a plain folder name";
inline constexpr std::string_view kNoEventsFolder = "no events folder";
inline constexpr std::string_view kNoSuchFolder = "no such folder";
inline constexpr std::string_view kOutsideEvents = "outside the events folder";

// Not empty, no "/", ":", "\" or NUL, no "..", not starting with ".".
bool is_plain_folder_name(std::string_view name);

std::optional<StorageSetup> storage_setup(App& app);
// The first-configured time, created the first time it is asked for.
std::int64_t storage_since(App& app);
// The canonical meeting folder, or one of the four reasons above.
std::expected<std::filesystem::path, std::string> resolve_meeting_folder(const StorageSetup& setup,
                                                                          std::string_view name);
StorageStatus storage_status(App& app);

}  // namespace zonte::meeting_storage
