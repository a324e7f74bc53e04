/*
 * Loads, changes and reports the detection settings held in DetectState. Both setters build the
 * new settings and apply them under inner_mutex, then save after releasing it, so memory keeps the
 * new values even when the save fails and its error is returned. The prompt has its own lock,
 * prompt_mutex, which is not held together with inner_mutex here.
 */
#include "apps/capture/detect/commands.h"

#include "apps/capture/settings_store/store.h"

#include <unistd.h>

#include <algorithm>

namespace zonte::detect {

namespace {

// Falls back to the defaults when the store does not open, the key is missing or the value is
// invalid.
DetectSettings stored_settings(const App& app) {
  auto store = settings_store::Store::open(app.folders().app_config, kDetectStoreFile);
  if (!store) return {};
  auto value = store->get(kSettingsKey);
  if (!value) return {};
  return read_detect_settings(*value).value_or(DetectSettings{});
}

}  // namespace

std::expected<void, std::string> load_detect_settings(App& app) {
  auto& state = app.state<DetectState>();
  {
    std::lock_guard lock(state.inner_mutex);
    apply_detect_settings(state.inner, stored_settings(app));
    exclude_pid(state.inner, static_cast<std::uint32_t>(::getpid()));
  }
  state.supported.store(false);
  return {};
}

std::expected<void, std::string> save_detect_settings(const App& app, const DetectSettings& settings) {
  auto store = settings_store::Store::open(app.folders().app_config, kDetectStoreFile);
  if (!store) return std::unexpected(store.error());
  store->set(kSettingsKey, nlohmann::json::parse(detect_settings_json(settings).dump()));
  return store->save();
}

nlohmann::json detect_settings_get(DetectState& state) {
  DetectSettings copy;
  {
    std::lock_guard lock(state.inner_mutex);
    // Copied so that the JSON is built without holding the lock.
    copy = state.inner.settings;
  }
  nlohmann::json muted = nlohmann::json::array();
  for (const MutedApp& app : copy.muted) muted.push_back({{"key", app.key}, {"name", app.name}});
  return {{"supported", state.supported.load()},
          {"enabled", copy.enabled},
          {"askOtherApps", copy.ask_other_apps},
          {"muted", std::move(muted)}};
}

std::expected<void, std::string> detect_settings_set(App& app, DetectState& state, bool enabled, bool ask_other_apps) {
  DetectSettings next;
  {
    std::lock_guard lock(state.inner_mutex);
    // The caller passes only the two flags, so the muted list is carried over; without it, this
    // save would erase the muted apps.
    next = {enabled, ask_other_apps, state.inner.settings.muted};
    apply_detect_settings(state.inner, next);
  }
  if (!enabled) {
    std::lock_guard lock(state.prompt_mutex);
    // Turning detection off also discards a prompt that is still pending.
    state.prompt = {};
  }
  return save_detect_settings(app, next);
}

std::expected<void, std::string> detect_unmute(App& app, DetectState& state, const std::string& key) {
  DetectSettings next;
  {
    std::lock_guard lock(state.inner_mutex);
    next = state.inner.settings;
    // An unknown key removes nothing, yet the settings are still applied and saved, so the result
    // depends only on the save.
    std::erase_if(next.muted, [&](const MutedApp& muted) { return muted.key == key; });
    apply_detect_settings(state.inner, next);
  }
  return save_detect_settings(app, next);
}

void on_main_destroyed_detect(DetectState& state) { state.supported.store(false); }

}  // namespace zonte::detect
