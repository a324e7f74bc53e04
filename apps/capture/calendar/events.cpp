/*
 * Chooses the calendar event that fits the current time and turns it into JSON.
 * pick_calendar_event drops events that fail `eligible` and ranks the rest with `better`, which
 * compares conference link, timing class and distance in that order; find_open_event searches by
 * id alone. linked_event_from then builds the answer from the chosen event. No state is kept
 * between calls, and the returned pointers refer to elements of the caller's list, so they are
 * valid only while that list lives unchanged.
 */
#include "apps/capture/calendar/events.h"

#include <chrono>
#include <cstdio>

namespace zonte::calendar {

namespace {

using nlohmann::json;

// Saturating |now - start|, so that extreme stored times compare as "far" instead of wrapping.
std::uint64_t distance(std::int64_t now, std::int64_t start) {
  // Both values are cast before subtracting because the signed difference can overflow, for
  // example with a start of INT64_MIN. The unsigned result fits for any pair.
  return now >= start ? static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(start)
                      : static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(now);
}

bool eligible(const CalendarEvent& event, std::int64_t now) {
  for (bool excluded : event.exclusions) {
    if (excluded) return false;
  }
  for (const AttendeeEntry& entry : event.attendees) {
    if (entry.is_self && entry.response == AttendeeResponse::declined) return false;
  }
  // The own user's entry also counts as an attendee here.
  if (event.attendees.empty() && !event.conference) return false;
  // The end is exclusive: an event whose end equals now is over. A running event stays eligible
  // however long ago it began, while others need a start within 900 s either way.
  const bool in_progress = event.start <= now && now < event.end;
  return in_progress || distance(now, event.start) <= static_cast<std::uint64_t>(kPickWindowSeconds);
}

// Lower is better: 0 is running and begun at most 900 s ago, 1 is not running, 2 is running for
// longer. An event starting in 600 s thus beats one that began 901 s ago. Class 1 does not check
// the window itself, so `eligible` has to come first.
int timing_class(const CalendarEvent& event, std::int64_t now) {
  const bool in_progress = event.start <= now && now < event.end;
  if (!in_progress) return 1;
  return distance(now, event.start) <= static_cast<std::uint64_t>(kPickWindowSeconds) ? 0 : 2;
}

bool better(const CalendarEvent& a, const CalendarEvent& b, std::int64_t now) {
  const bool a_link = a.conference.has_value();
  const bool b_link = b.conference.has_value();
  if (a_link != b_link) return a_link;
  const int a_class = timing_class(a, now);
  const int b_class = timing_class(b, now);
  if (a_class != b_class) return a_class < b_class;
  // Strictly less, so a full tie gives false and pick_calendar_event keeps the earlier event.
  return distance(now, a.start) < distance(now, b.start);
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

const CalendarEvent* pick_calendar_event(const std::vector<CalendarEvent>& events, std::int64_t now) {
  const CalendarEvent* best = nullptr;
  // Iterating by reference matters: `best` has to point into the list, not at a loop copy.
  for (const CalendarEvent& event : events) {
    if (!eligible(event, now)) continue;
    if (best == nullptr || better(event, *best, now)) best = &event;
  }
  return best;
}

const CalendarEvent* find_open_event(const std::vector<CalendarEvent>& events, const std::string& id,
                                     std::int64_t now) {
  for (const CalendarEvent& event : events) {
    // When several events share an id, those that have ended are passed over and the first open
    // one is returned.
    if (event.id == id && now < event.end) return &event;
  }
  return nullptr;
}

std::string_view response_word(AttendeeResponse response) {
  switch (response) {
    case AttendeeResponse::accepted: return "accepted";
    case AttendeeResponse::declined: return "declined";
    case AttendeeResponse::tentative: return "tentative";
    case AttendeeResponse::needs_action: return "needsAction";
  }
  return "needsAction";
}

std::string_view conference_word(ConferenceKind kind) {
  switch (kind) {
    case ConferenceKind::meet: return "meet";
    case ConferenceKind::zoom: return "zoom";
    case ConferenceKind::teams: return "teams";
    case ConferenceKind::webex: return "webex";
    case ConferenceKind::other: return "other";
  }
  return "other";
}

json collect_attendees(const std::vector<AttendeeEntry>& entries) {
  json out = json::array();
  for (const AttendeeEntry& entry : entries) {
    if (entry.is_self) continue;
    out.push_back({{"email", entry.email}, {"name", optional_text(entry.name)},
                   {"response", std::string(response_word(entry.response))}});
  }
  return out;
}

json linked_event_from(const CalendarEvent& event, bool attach_attendees) {
  // Starts as null so that the key is present in the answer even without a conference.
  json conference = nullptr;
  if (event.conference) {
    conference = {{"kind", std::string(conference_word(event.conference->kind))}, {"url", event.conference->url}};
  }
  json out{{"provider", "google"},
           {"id", event.id},
           {"title", event.title},
           {"start", rfc3339_utc(event.start)},
           {"end", rfc3339_utc(event.end)},
           {"conference", std::move(conference)},
           {"link", optional_text(event.link)},
           {"organizer", optional_text(event.organizer)}};
  if (attach_attendees) out["attendees"] = collect_attendees(event.attendees);
  return out;
}

std::string rfc3339_utc(std::int64_t seconds) {
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  // Checked before the calendar conversion, which keeps the year within four digits and the text
  // at 20 characters, well inside the buffer.
  if (seconds < kFirst || seconds > kLast) return "1970-01-01T00:00:00Z";
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  // Rounds down, not toward zero: -1 gives the day 1969-12-31 and leaves 86399 s, printed as
  // 23:59:59. Truncation would give 1970-01-01 and a negative time of day.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace zonte::calendar
