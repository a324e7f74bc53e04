#pragma once
// Start-up steps of subsystems whose issues have not landed yet, under their owners' names and
// namespaces. Each answers as its owner's "not available yet" and is replaced when the owner
// lands (the owner moves it into its own module folder).

#include "platform/core/app.h"

#include <expected>
#include <filesystem>
#include <string>

namespace zonte::shell {
// The side panel window; the docking issue builds it.
std::expected<void, std::string> create_panel_window(App& app);
}  // namespace zonte::shell

namespace zonte::detect {
// Meeting detection is unsupported here; the default settings already sit in DetectState.
std::expected<void, std::string> load_detect_settings(App& app);
}  // namespace zonte::detect

namespace zonte::calendar {
void load_calendar_state(App& app);
}  // namespace zonte::calendar

namespace zonte::login {
void init_sign_in_store(App& app, const std::filesystem::path& folder);
void start_login_load(App& app);
}  // namespace zonte::login

namespace zonte::screenshot {
void clear_screenshot_tmp(App& app);
}  // namespace zonte::screenshot

namespace zonte::index {
// Leaves IndexState empty until the index client lands; the exit path then stops nothing.
void setup_index(App& app);
}  // namespace zonte::index
