/*
 * Start-up steps that do nothing and leave the App untouched.
 */
#include "apps/capture/lib/pending_steps.h"

namespace zonte::capture::pending::detect {
// An empty expected is the success value, so a caller checking for an error finds none.
std::expected<void, std::string> load_detect_settings(App&) { return {}; }
}  // namespace zonte::capture::pending::detect

namespace zonte::capture::pending::calendar {
void load_calendar_state(App&) {}
}  // namespace zonte::capture::pending::calendar

namespace zonte::capture::pending::screenshot {
void clear_screenshot_tmp(App&) {}
}  // namespace zonte::capture::pending::screenshot
