#pragma once
// The calendar's commands and start-up step. They run on the UI thread and answer at once.

#include "apps/capture/calendar/state.h"
#include "platform/core/app.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::calendar {

inline constexpr std::string_view kCalendarStoreFile = "calendar.json";
inline constexpr std::string_view kSettingsKey = "settings";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kStatusEvent = "calendar:status";

// A stored "settings" value: an object or an array of at most two booleans (promptEnabled,
// attachAttendees); missing parts take their defaults. Nothing when any part is invalid.
std::optional<CalendarSettings> read_calendar_settings(const nlohmann::json& value);
CalendarSettings load_calendar_settings(const App& app);
std::expected<void, std::string> save_calendar_settings(const App& app, const CalendarSettings& settings);

// Start-up: which providers have a client, the stored settings, google "unavailable".
void load_calendar_state(App& app);

nlohmann::json calendar_status_get(CalendarState& state);
void emit_calendar_status(App& app, CalendarState& state);

// Always "unsupported": this program has no calendar link.
std::expected<void, std::string> calendar_connect(CalendarProvider provider);
std::expected<void, std::string> calendar_disconnect(CalendarProvider provider);
void calendar_cancel_connect(CalendarState& state, CalendarProvider provider);

// Saves first; memory changes only after a successful save; the status is sent either way.
std::expected<void, std::string> calendar_settings_set(App& app, CalendarState& state, bool prompt_enabled,
                                                       bool attach_attendees);

// The linked event (or the preferred one, or the pick) as a LinkedEvent, or null. `now` in whole
// seconds since 1970.
nlohmann::json calendar_linked_event(CalendarState& state, const std::optional<std::string>& prefer, bool at_start,
                                     std::int64_t now);
// The system clock in whole seconds; a clock before 1970 counts as 0.
std::int64_t unix_now();

}  // namespace zonte::calendar
