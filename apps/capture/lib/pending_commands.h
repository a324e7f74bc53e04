#pragma once
// The page commands of owners that are not in the program yet (live transcription, meeting
// storage sync, screenshots, the hotkey, meeting detection, the
// calendar), under their owners' names. Each answers what its owner answers when the feature is
// not available, never a made-up success; the owner's own module replaces it when it lands.

#include "apps/capture/lib/pending_states.h"
#include "platform/core/app.h"
#include "platform/webview/command.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::capture::pending::ai {
inline constexpr std::string_view kLiveNotAvailable = "Live text is not available in this version of Zonte";
inline constexpr std::string_view kLiveAudioRaw = "Live audio goes as raw bytes";
inline constexpr std::string_view kLiveAudioLeg = "Live audio needs a leg header, you or them";
inline constexpr std::string_view kLiveAudioSize = "Live audio must be 100 ms of 16 kHz 16-bit sound";
inline constexpr std::string_view kLiveNotRunning = "Live text is not running";
inline constexpr std::size_t kLiveParcelBytes = 3'200;

std::expected<nlohmann::json, std::string> ai_live_start(App& app, const nlohmann::json& req);
// `leg` is absent when the header was missing or held a byte outside visible ASCII and tab.
std::expected<nlohmann::json, std::string> ai_live_audio(App& app, const std::optional<std::string>& leg,
                                                         const std::string& body);
std::expected<nlohmann::json, std::string> ai_live_stop(App& app);
}  // namespace zonte::capture::pending::ai

namespace zonte::capture::pending::meeting_storage {
nlohmann::json storage_sync_status(App& app);
nlohmann::json storage_sync_sweep(App& app, const std::optional<std::string>& exclude);
nlohmann::json storage_sync_folder(App& app, const std::string& folder);
}  // namespace zonte::capture::pending::meeting_storage

namespace zonte::capture::pending::screenshot {
// {"outcome": "unavailable"}: no screen-clip capture in this version.
webview::Reply screenshot_take(App& app, const std::string& origin);
}  // namespace zonte::capture::pending::screenshot

namespace zonte::capture::pending::hotkey {
nlohmann::json hotkey_register(App& app);
nlohmann::json hotkey_unregister(App& app);
}  // namespace zonte::capture::pending::hotkey

namespace zonte::capture::pending::detect {
inline constexpr std::string_view kDetectNotAvailable = "Meeting detection is not available on this computer";
nlohmann::json detect_settings_get(detect::DetectState& state);
std::expected<nlohmann::json, std::string> detect_settings_set(App& app, DetectState& state, bool enabled,
                                                               bool ask_other_apps);
std::expected<nlohmann::json, std::string> detect_unmute(App& app, DetectState& state, const std::string& key);
}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kCalendarNotAvailable = "Calendar settings are not available in this version of Zonte";
nlohmann::json calendar_status_get(CalendarState& state);
std::expected<nlohmann::json, std::string> calendar_connect(App& app, CalendarState& state, const std::string& provider);
std::expected<nlohmann::json, std::string> calendar_settings_set(App& app, CalendarState& state, bool prompt_enabled,
                                                                 bool attach_attendees);
nlohmann::json calendar_linked_event(CalendarState& state, const std::optional<std::string>& prefer, bool at_start);
}  // namespace zonte::capture::pending::calendar
