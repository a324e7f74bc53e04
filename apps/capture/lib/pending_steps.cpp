#include "apps/capture/lib/pending_steps.h"

namespace zonte::shell {
std::expected<void, std::string> create_panel_window(App&) { return {}; }
}  // namespace zonte::shell

namespace zonte::detect {
std::expected<void, std::string> load_detect_settings(App&) { return {}; }
}  // namespace zonte::detect

namespace zonte::calendar {
void load_calendar_state(App&) {}
}  // namespace zonte::calendar

namespace zonte::login {
void init_sign_in_store(App&, const std::filesystem::path&) {}
void start_login_load(App&) {}
}  // namespace zonte::login

namespace zonte::screenshot {
void clear_screenshot_tmp(App&) {}
}  // namespace zonte::screenshot

namespace zonte::index {
void setup_index(App&) {}
}  // namespace zonte::index
