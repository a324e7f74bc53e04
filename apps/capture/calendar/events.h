#pragma once
// The calendar's event model, the pick of the event that belongs to a meeting about to start,
// and the linked-event answer built from it. Plain functions of their inputs (the time is given).

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zonte::calendar {

enum class AttendeeResponse { accepted, declined, tentative, needs_action };
enum class ConferenceKind { meet, zoom, teams, webex, other };

struct AttendeeEntry {
  std::string email;
  std::optional<std::string> name;
  bool is_self = false;
  AttendeeResponse response = AttendeeResponse::needs_action;
};

struct ConferenceLink {
  std::string url;
  ConferenceKind kind = ConferenceKind::other;
};

struct CalendarEvent {
  std::string id;
  std::string title;
  std::vector<AttendeeEntry> attendees;
  std::optional<ConferenceLink> conference;
  std::optional<std::string> organizer;
  std::optional<std::string> link;
  std::int64_t start = 0;  // whole seconds since 1970-01-01T00:00:00Z
  std::int64_t end = 0;
  std::array<bool, 4> exclusions{};  // any one set keeps the event from being picked
};

// How far from its start (either way) an event can still be picked, in seconds.
inline constexpr std::int64_t kPickWindowSeconds = 900;

// The best eligible event: with a conference link first, then the lower timing class, then the
// start nearest to now; of equal events the first in the list. Nothing when none is eligible.
const CalendarEvent* pick_calendar_event(const std::vector<CalendarEvent>& events, std::int64_t now);

// The first event with this id that has not ended (now < end), ignoring every pick rule.
const CalendarEvent* find_open_event(const std::vector<CalendarEvent>& events, const std::string& id,
                                     std::int64_t now);

// {"provider","id","title","start","end","conference","link","organizer"[,"attendees"]}.
nlohmann::json linked_event_from(const CalendarEvent& event, bool attach_attendees);

// Attendees other than the calendar's own user, in calendar order: {"email","name","response"}.
nlohmann::json collect_attendees(const std::vector<AttendeeEntry>& entries);

// "YYYY-MM-DDTHH:MM:SSZ" for 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z; anything else gives
// "1970-01-01T00:00:00Z".
std::string rfc3339_utc(std::int64_t seconds);

std::string_view response_word(AttendeeResponse response);
std::string_view conference_word(ConferenceKind kind);

}  // namespace zonte::calendar
