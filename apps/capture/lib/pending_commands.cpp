#include "apps/capture/lib/pending_commands.h"

#include "apps/capture/login/commands.h"

namespace zonte::capture::pending::ai {

using nlohmann::json;

std::expected<json, std::string> ai_live_start(App&, const json&) {
  return std::unexpected(std::string(kLiveNotAvailable));
}

// The checks of a parcel come before the session's: a page with a wrong parcel learns that first.
std::expected<json, std::string> ai_live_audio(App&, const std::optional<std::string>& leg, const std::string& body) {
  if (!leg || (*leg != "you" && *leg != "them")) return std::unexpected(std::string(kLiveAudioLeg));
  if (body.size() != kLiveParcelBytes) return std::unexpected(std::string(kLiveAudioSize));
  return std::unexpected(std::string(kLiveNotRunning));
}

// Nothing runs, so there is nothing to stop.
std::expected<json, std::string> ai_live_stop(App&) { return json(nullptr); }

}  // namespace zonte::capture::pending::ai

namespace zonte::capture::pending::meeting_storage {

using nlohmann::json;

// No meeting store can be configured yet: not configured, and every sync is "off".
json storage_sync_status(App&) {
  return json{{"configured", false}, {"signedIn", false}, {"latched", nullptr}, {"account", nullptr},
              {"container", nullptr}};
}

static json sync_off() { return json{{"status", "off"}, {"uploaded", 0}, {"failed", 0}, {"code", nullptr}}; }

json storage_sync_sweep(App&, const std::optional<std::string>&) { return sync_off(); }
json storage_sync_folder(App&, const std::string&) { return sync_off(); }

}  // namespace zonte::capture::pending::meeting_storage

namespace zonte::capture::pending::screenshot {
webview::Reply screenshot_take(App&, const std::string&) {
  return webview::Reply::success(nlohmann::json{{"outcome", "unavailable"}});
}
}  // namespace zonte::capture::pending::screenshot

namespace zonte::capture::pending::hotkey {
nlohmann::json hotkey_register(App&) { return nlohmann::json{{"state", "unsupported"}}; }
nlohmann::json hotkey_unregister(App&) { return nullptr; }
}  // namespace zonte::capture::pending::hotkey

namespace zonte::capture::pending::detect {

using nlohmann::json;

json detect_settings_get(DetectState& state) {
  std::lock_guard lock(state.settings_mutex);
  json muted = json::array();
  for (const std::string& key : state.settings.muted) muted.push_back({{"key", key}, {"name", key}});
  return json{{"supported", state.supported.load()},
              {"enabled", state.settings.enabled},
              {"askOtherApps", state.settings.ask_other_apps},
              {"muted", std::move(muted)}};
}

std::expected<json, std::string> detect_settings_set(App&, DetectState&, bool, bool) {
  return std::unexpected(std::string(kDetectNotAvailable));
}

std::expected<json, std::string> detect_unmute(App&, DetectState&, const std::string&) {
  return std::unexpected(std::string(kDetectNotAvailable));
}

}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {

using nlohmann::json;

json calendar_status_get(CalendarState&) {
  json provider{{"provider", "google"}, {"label", "Google"},   {"configured", false}, {"status", "unavailable"},
                {"account", nullptr},   {"reason", nullptr}, {"lastError", nullptr}};
  return json{{"supported", false},
              {"providers", json::array({std::move(provider)})},
              {"promptEnabled", true},
              {"attachAttendees", false}};
}

std::expected<json, std::string> calendar_connect(App&, CalendarState&, const std::string&) {
  return std::unexpected(std::string(kUnsupported));
}

std::expected<json, std::string> calendar_settings_set(App&, CalendarState&, bool, bool) {
  return std::unexpected(std::string(kCalendarNotAvailable));
}

// The calendar holds no events on this platform.
json calendar_linked_event(CalendarState&, const std::optional<std::string>&, bool) { return nullptr; }

}  // namespace zonte::capture::pending::calendar
