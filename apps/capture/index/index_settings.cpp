/*
 * Reads and writes the index on/off switch in one JSON store in the app config folder. Both
 * directions go through read_store, which gives nothing for a file that cannot be used. Loading
 * then falls back to on, while saving starts from an empty object. With no config folder, loading
 * gives true and saving reports a failure.
 */
#include "apps/capture/index/index_settings.h"

#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"
#include "platform/core/json_strict.h"

namespace zonte::index {

namespace {

std::optional<nlohmann::json> read_store(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  auto value = parse_json_strict(*text);
  // An array or number at the top level counts as unreadable too, because save_index_settings
  // indexes the result by key, which throws on an array.
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool load_index_enabled(const App& app) {
  const auto& folder = app.folders().app_config;
  if (folder.empty()) return true;
  auto store = read_store(folder / kIndexSettingsFile);
  if (!store) return true;
  auto settings = store->find("settings");
  if (settings == store->end() || !settings->is_object()) return true;
  auto enabled = settings->find("enabled");
  if (enabled == settings->end() || !enabled->is_boolean()) return true;
  return enabled->get<bool>();
}

std::optional<std::string> save_index_settings(const App& app, bool enabled) {
  const auto& folder = app.folders().app_config;
  if (folder.empty()) return std::string("no settings folder");
  if (auto made = create_private_folder(folder); !made) return made.error().class_text();
  const auto file = folder / kIndexSettingsFile;
  // Other keys of a readable store are kept; an unreadable one is replaced.
  nlohmann::json store = read_store(file).value_or(nlohmann::json::object());
  store["settings"] = nlohmann::json{{"enabled", enabled}};
  auto written = atomic_write(file, store.dump(2) + "\n", {.temp_name = hidden_temp_name(std::string(kIndexSettingsFile))});
  if (!written) return written.error().error.class_text();
  return std::nullopt;
}

}  // namespace zonte::index
