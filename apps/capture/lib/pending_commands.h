#pragma once
// The page commands of owners that are not in the program yet (live transcription, meeting
// storage sync), under their owners' names. Each answers what its owner answers when the feature is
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

