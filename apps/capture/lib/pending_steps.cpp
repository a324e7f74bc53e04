#include "apps/capture/lib/pending_steps.h"

namespace zonte::capture::pending::shell {
std::expected<void, std::string> create_panel_window(App&) { return {}; }
}  // namespace zonte::capture::pending::shell

namespace zonte::capture::pending::detect {
std::expected<void, std::string> load_detect_settings(App&) { return {}; }
}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {
void load_calendar_state(App&) {}
}  // namespace zonte::capture::pending::calendar

namespace zonte::capture::pending::login {
void init_sign_in_store(App&, const std::filesystem::path&) {}
void start_login_load(App&) {}
}  // namespace zonte::capture::pending::login

namespace zonte::capture::pending::screenshot {
void clear_screenshot_tmp(App&) {}
}  // namespace zonte::capture::pending::screenshot

namespace zonte::capture::pending::index {
void setup_index(App&) {}
}  // namespace zonte::capture::pending::index
