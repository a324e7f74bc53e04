#pragma once
// Stand-ins for the start-up steps of subsystems not wired in yet, under their owners' function
// names. Each does what its owner's step does when there is nothing to load yet; start-up calls
// the owner's own step instead once that module is linked into the program.

#include "platform/core/app.h"

#include <expected>
#include <filesystem>
#include <string>

namespace zonte::capture::pending::detect {
// Meeting detection is unsupported here; the default settings already sit in DetectState.
std::expected<void, std::string> load_detect_settings(App& app);
}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {
void load_calendar_state(App& app);
}  // namespace zonte::capture::pending::calendar

namespace zonte::capture::pending::screenshot {
void clear_screenshot_tmp(App& app);
}  // namespace zonte::capture::pending::screenshot
