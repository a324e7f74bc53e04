#pragma once
// The meeting-detection commands and start-up step. All run on the UI thread and answer at once.

#include "apps/capture/detect/state.h"
#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace zonte::detect {

// Reads "detect.json" into DetectState (the default record when the file, the key or the value
// is missing or invalid), excludes our own process and reports success.
std::expected<void, std::string> load_detect_settings(App& app);

// Nothing, or the store's error text.
std::expected<void, std::string> save_detect_settings(const App& app, const DetectSettings& settings);

// {"supported", "enabled", "askOtherApps", "muted": [{"key", "name"}]}.
nlohmann::json detect_settings_get(DetectState& state);

// The new values stay in memory even when the save fails (its text is the answer).
std::expected<void, std::string> detect_settings_set(App& app, DetectState& state, bool enabled, bool ask_other_apps);
std::expected<void, std::string> detect_unmute(App& app, DetectState& state, const std::string& key);

// The main window is gone: nothing could prompt any more.
void on_main_destroyed_detect(DetectState& state);

}  // namespace zonte::detect
