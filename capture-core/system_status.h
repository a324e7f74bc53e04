#pragma once
// The "meeting:system_status" events of the system-sound capture. Each status is a JSON object
// sent as a JSON string holding its compact text, members in ascending byte order of their names.

#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace zonte {

inline constexpr std::string_view kSystemStatusEvent = "meeting:system_status";

// {"event": "error", "reason": step, "detail": detail}
nlohmann::json capture_error_status(std::string_view step, std::string_view detail);

// Sends one status to every window; a failure to emit is ignored.
void emit_system_status(App& app, const nlohmann::json& status);

}  // namespace zonte
