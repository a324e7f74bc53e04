#pragma once
// The user's meeting-detection settings and their stored form under the key "settings" of the
// settings store file "detect.json".

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::detect {

inline constexpr std::string_view kDetectStoreFile = "detect.json";
inline constexpr std::string_view kSettingsKey = "settings";

// An app the user asked never to be prompted for; `key` is compared byte for byte.
struct MutedApp {
  std::string key;
  std::string name;
  bool operator==(const MutedApp&) const = default;
};

struct DetectSettings {
  bool enabled = true;
  bool ask_other_apps = false;
  std::vector<MutedApp> muted;
  bool operator==(const DetectSettings&) const = default;
};

// Reads a stored "settings" value: an object (missing keys take their defaults, others are
// ignored) or an array by position (enabled, askOtherApps, muted). Nothing when any part of it is
// invalid: the caller then uses the whole default record.
std::optional<DetectSettings> read_detect_settings(const nlohmann::json& value);

// {"enabled", "askOtherApps", "muted": [{"key", "name"}]}, keys in that order.
nlohmann::ordered_json detect_settings_json(const DetectSettings& settings);

}  // namespace zonte::detect
