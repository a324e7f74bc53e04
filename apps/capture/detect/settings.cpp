/*
 * Converts the detection settings between JSON and DetectSettings. Reading reduces both stored
 * shapes, object and array, to three pointers in which null means absent, and passes them to the
 * same read_fields. A wrong type travels up as nullopt, so no caller receives a half-read record.
 * Writing knows only the object shape.
 */
#include "apps/capture/detect/settings.h"

namespace zonte::detect {

namespace {

using nlohmann::json;

// Extra members of an object are ignored, but the pair form must have exactly two strings: ["a"]
// is rejected.
std::optional<MutedApp> read_muted_app(const json& item) {
  if (item.is_object()) {
    auto key = item.find("key");
    auto name = item.find("name");
    if (key == item.end() || name == item.end() || !key->is_string() || !name->is_string()) return std::nullopt;
    return MutedApp{key->get<std::string>(), name->get<std::string>()};
  }
  if (item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string()) {
    return MutedApp{item[0].get<std::string>(), item[1].get<std::string>()};
  }
  return std::nullopt;
}

std::optional<std::vector<MutedApp>> read_muted(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<MutedApp> muted;
  for (const json& item : value) {
    auto app = read_muted_app(item);
    // One bad entry fails the whole list, and with it the whole record.
    if (!app) return std::nullopt;
    muted.push_back(std::move(*app));
  }
  return muted;
}

// Each field from its JSON value, or nothing when the value has the wrong type.
bool read_fields(const json* enabled, const json* ask, const json* muted, DetectSettings& out) {
  if (enabled != nullptr) {
    if (!enabled->is_boolean()) return false;
    out.enabled = enabled->get<bool>();
  }
  if (ask != nullptr) {
    if (!ask->is_boolean()) return false;
    out.ask_other_apps = ask->get<bool>();
  }
  if (muted != nullptr) {
    auto list = read_muted(*muted);
    if (!list) return false;
    out.muted = std::move(*list);
  }
  return true;
}

}  // namespace

std::optional<DetectSettings> read_detect_settings(const json& value) {
  DetectSettings settings;
  if (value.is_object()) {
    auto member = [&](const char* key) -> const json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    if (!read_fields(member("enabled"), member("askOtherApps"), member("muted"), settings)) return std::nullopt;
    return settings;
  }
  if (value.is_array()) {
    // A shorter array leaves the remaining fields at their defaults: [false, true] gives enabled
    // false, asking on and nobody muted. A fourth element is an error.
    if (value.size() > 3) return std::nullopt;
    auto item = [&](size_t i) -> const json* { return i < value.size() ? &value[i] : nullptr; };
    if (!read_fields(item(0), item(1), item(2), settings)) return std::nullopt;
    return settings;
  }
  return std::nullopt;
}

nlohmann::ordered_json detect_settings_json(const DetectSettings& settings) {
  // Must start as an explicit array: a default value would stay null for an empty list, and
  // read_muted rejects null.
  nlohmann::ordered_json muted = nlohmann::ordered_json::array();
  for (const MutedApp& app : settings.muted) muted.push_back({{"key", app.key}, {"name", app.name}});
  return {{"enabled", settings.enabled}, {"askOtherApps", settings.ask_other_apps}, {"muted", std::move(muted)}};
}

}  // namespace zonte::detect
