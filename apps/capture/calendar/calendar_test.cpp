/*
 * Checks the calendar's start-up load, settings save, time text, event pick and linked-event
 * answer against exact JSON, ids and strings. Rig registers a CalendarState with a fake app, and
 * the code under test works on that same object, so a test can edit its fields directly. Stored
 * files have to be written before load_calendar_state, which reads them into memory. Events are
 * built relative to the fixed kNow, which keeps the pick and linked-event tests independent of the
 * system clock.
 */
#include "apps/capture/calendar/commands.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zonte::calendar {
namespace {

using nlohmann::json;

// The folders come first because std::ofstream does not create them and would silently write
// nothing. The stream is a temporary, so the text is flushed and the file closed before the code
// under test opens it.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The state is registered in the constructor because load_calendar_state and state() both look it
// up in the app.
struct Rig {
  FakeApp app;
  Rig() { app.states().manage(std::make_shared<CalendarState>()); }
  CalendarState& state() { return app.state<CalendarState>(); }
  std::filesystem::path store() const { return app.folders().app_config / "calendar.json"; }
  std::filesystem::path clients() const { return app.folders().app_config / "oauth-clients.json"; }
};

// Only the three flags vary: load_calendar_state resets the google link to unavailable, and no
// test that compares a status fills in an account, reason, sync time or error, so those stay null.
json status(bool configured, bool prompt, bool attach) {
  return {{"supported", false},
          {"promptEnabled", prompt},
          {"attachAttendees", attach},
          {"providers", json::array({{{"provider", "google"},
                                      {"label", "Google Calendar"},
                                      {"configured", configured},
                                      {"status", "unavailable"},
                                      {"account", nullptr},
                                      {"reason", nullptr},
                                      {"lastSyncAt", nullptr},
                                      {"lastError", nullptr}}})}};
}

TEST(CalendarState, StartUpReadsClientsAndSettings) {
  struct Case {
    const char* clients;  // nullptr: no oauth-clients.json
    const char* store;    // nullptr: no calendar.json
    json expected;
  };
  // A client counts as configured only with a non-empty secret. One invalid setting rejects the
  // whole value: with promptEnabled "yes", the valid attachAttendees true is dropped as well and
  // both defaults return. Arrays are read by position, so [false] changes the prompt alone, while
  // three items are refused.
  const std::vector<Case> cases = {
      {R"({"google": {"clientId": "id", "clientSecret": "s"}})", nullptr, status(true, true, false)},
      {R"({"google": {"clientId": "id", "clientSecret": ""}})", nullptr, status(false, true, false)},
      {R"({"google": {"clientId": "id"}})", nullptr, status(false, true, false)},
      {"{", nullptr, status(false, true, false)},
      {nullptr, R"({"settings": {"attachAttendees": true}})", status(false, true, true)},
      {nullptr, R"({"settings": {"promptEnabled": "yes", "attachAttendees": true}})", status(false, true, false)},
      {nullptr, R"({"settings": [false]})", status(false, false, false)},
      {nullptr, R"({"settings": [false, true]})", status(false, false, true)},
      {nullptr, R"({"settings": [false, true, true]})", status(false, true, false)},
      {nullptr, R"({"settings": 1})", status(false, true, false)},
      {nullptr, "garbage", status(false, true, false)},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.clients != nullptr) write_file(rig.clients(), c.clients);
    if (c.store != nullptr) write_file(rig.store(), c.store);
    load_calendar_state(rig.app);
    // The row's file texts go into the failure message, since the line number is the same for all
    // rows.
    EXPECT_EQ(calendar_status_get(rig.state()), c.expected) << (c.clients ? c.clients : "") << (c.store ? c.store : "");
  }
}

TEST(CalendarState, SettingsSetSavesThenChangesMemoryAndAlwaysSendsTheStatus) {
  Rig rig;
  // The unrelated key is here to prove that saving the settings keeps the rest of the file.
  write_file(rig.store(), R"({"other": [1, 2]})");
  load_calendar_state(rig.app);
  // Both values are the opposite of the defaults (true, false), so a call that changed nothing
  // would be noticed.
  ASSERT_TRUE(calendar_settings_set(rig.app, rig.state(), false, true));
  EXPECT_EQ(calendar_status_get(rig.state()), status(false, false, true));
  std::ifstream in(rig.store());
  const json stored = json::parse(in);
  EXPECT_EQ(stored["settings"], (json{{"promptEnabled", false}, {"attachAttendees", true}}));
  EXPECT_EQ(stored["other"], json::array({1, 2}));
  auto sent = rig.app.emits_named("calendar:status");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, status(false, false, true));
  EXPECT_EQ(sent[0].target.window, std::optional<std::string>("main"));

  // A store that cannot be written: its text, old values in memory, the old status sent.
  std::filesystem::remove(rig.store());
  // A directory with a child now stands at the store's path, so neither writing the file nor
  // renaming another over it can succeed. The old file had to be removed first, because a
  // directory cannot be created beneath a regular file.
  std::filesystem::create_directories(rig.store() / "blocker");
  auto failed = calendar_settings_set(rig.app, rig.state(), true, false);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("calendar.json: cannot be saved")) << failed.error();
  // The failed call asked for true and false; memory still holds the false and true of the earlier
  // save.
  EXPECT_EQ(calendar_status_get(rig.state()), status(false, false, true));
  sent = rig.app.emits_named("calendar:status");
  // The fake app keeps the earlier emit in its list, so the failed call's status is the second
  // entry.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].payload, status(false, false, true));
}

TEST(CalendarState, ConnectAndDisconnectAreUnsupportedCancelOnlyRaisesItsFlag) {
  Rig rig;
  EXPECT_EQ(calendar_connect(CalendarProvider::google).error(), "unsupported");
  EXPECT_EQ(calendar_disconnect(CalendarProvider::google).error(), "unsupported");
  // Checked before the cancel too, so that the later true can only come from
  // calendar_cancel_connect.
  EXPECT_FALSE(rig.state().connect_cancelled.load());
  calendar_cancel_connect(rig.state(), CalendarProvider::google);
  EXPECT_TRUE(rig.state().connect_cancelled.load());
}

TEST(CalendarTime, Rfc3339CoversYearsZeroToNineThousandNineHundredNinetyNine) {
  // Each end of the range is tested with its neighbour: 253402300799 is the last second of year
  // 9999 and one more falls back to the 1970 text. The -1 row shows that times before 1970 round
  // down to the previous day, and 951782400 is a leap day in a century year.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {1709631000, "2024-03-05T09:30:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "1970-01-01T00:00:00Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {INT64_MIN, "1970-01-01T00:00:00Z"},
      {INT64_MAX, "1970-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(rfc3339_utc(seconds), text) << seconds;
}

constexpr std::int64_t kNow = 1'700'000'000;

// The start is an offset from kNow and the end is counted from the start, so (-600, 600) ends
// exactly at kNow. The default attendee is someone other than the calendar's user, which is enough
// to make an event without a conference link eligible.
CalendarEvent event(std::string id, std::int64_t start_offset, std::int64_t length, bool conference,
                    bool attendees = true) {
  CalendarEvent e;
  e.id = std::move(id);
  e.title = "T " + e.id;
  e.start = kNow + start_offset;
  e.end = e.start + length;
  if (conference) e.conference = ConferenceLink{"https://meet.example/x", ConferenceKind::meet};
  if (attendees) e.attendees.push_back({"a@example.com", "A", false, AttendeeResponse::accepted});
  return e;
}

// Returning the id rather than the pointer makes failures readable, and copies the text while the
// list that the pointer refers to still exists.
std::string picked(const std::vector<CalendarEvent>& events) {
  const CalendarEvent* e = pick_calendar_event(events, kNow);
  return e == nullptr ? "none" : e->id;
}

TEST(CalendarPick, WindowClassesAndTies) {
  // The window includes its edge: a start 900 s away is accepted, 901 s is not.
  EXPECT_EQ(picked({event("soon", 900, 600, false)}), "soon");
  EXPECT_EQ(picked({event("too-soon", 901, 600, false)}), "none");
  // In progress: class 0 up to 900 s after the start, class 2 from 901 s.
  EXPECT_EQ(picked({event("c2", -901, 3600, false), event("c0", -900, 3600, false)}), "c0");
  // The running event loses here: it began 901 s ago and is class 2, while the one starting in 600
  // s is class 1.
  EXPECT_EQ(picked({event("c2", -901, 3600, false), event("c1", 600, 600, false)}), "c1");
  // Ended but started at most 900 s ago: class 1, still eligible.
  EXPECT_EQ(picked({event("ended", -900, 60, false)}), "ended");
  // It is over and began 901 s ago, so it is neither in progress nor within the window.
  EXPECT_EQ(picked({event("ended-long", -901, 60, false)}), "none");
  // A conference link beats any class.
  EXPECT_EQ(picked({event("running", -10, 3600, false), event("link", 600, 600, true)}), "link");
  // Same class: nearer start wins; equal distance: the first in the list.
  EXPECT_EQ(picked({event("far", 800, 60, true), event("near", 100, 60, true)}), "near");
  // Both starts are 100 s away, but the second event is already running (class 0) and the first is
  // not (class 1), so the list order is not consulted.
  EXPECT_EQ(picked({event("first", 100, 60, true), event("second", -100, 3600, true)}), "second");
  EXPECT_EQ(picked({event("first", 300, 60, true), event("second", 300, 60, true)}), "first");
  // Neither attendees nor a link; an exclusion flag; the own user declined.
  EXPECT_EQ(picked({event("bare", 0, 60, false, false)}), "none");
  EXPECT_EQ(picked({event("link-only", 0, 60, true, false)}), "link-only");
  CalendarEvent excluded = event("excluded", 0, 60, true);
  excluded.exclusions[2] = true;
  EXPECT_EQ(picked({excluded}), "none");
  CalendarEvent declined = event("declined", 0, 60, true);
  // Only the entry marked as the own user counts; the other attendee's acceptance does not rescue
  // the event.
  declined.attendees.push_back({"me@example.com", std::nullopt, true, AttendeeResponse::declined});
  EXPECT_EQ(picked({declined}), "none");
  // Far-apart stored times compare without overflow.
  CalendarEvent ancient = event("ancient", 0, 60, true);
  // A signed kNow - INT64_MIN would overflow. The unsigned distance is about 9.2e18, far outside
  // 900 s.
  ancient.start = INT64_MIN;
  ancient.end = INT64_MIN + 1;
  EXPECT_EQ(picked({ancient}), "none");
}

TEST(CalendarLinkedEvent, LinkedIdThenPreferThenPick) {
  Rig rig;
  EXPECT_TRUE(calendar_linked_event(rig.state(), std::nullopt, false, kNow).is_null());
  // With at_start the stored id is taken out even though no event matches it, so a stale id cannot
  // affect a later call.
  rig.state().linked_event_id = "gone";
  EXPECT_TRUE(calendar_linked_event(rig.state(), std::nullopt, true, kNow).is_null());
  EXPECT_FALSE(rig.state().linked_event_id);

  // Starting in 3000 s and declined by the own user, this event fails the pick rules, so getting
  // it back proves the search by id ignores them.
  CalendarEvent declined = event("declined", 3000, 600, false);
  declined.attendees.push_back({"me@example.com", std::nullopt, true, AttendeeResponse::declined});
  CalendarEvent ends_now = event("ends-now", -600, 600, true);
  // "linked" starts in 5000 s, outside the pick window, so it can only be returned through its id.
  // The list is swapped in whole, as the cache requires.
  rig.state().inner.events = std::make_shared<const std::vector<CalendarEvent>>(
      std::vector<CalendarEvent>{declined, ends_now, event("pick", 60, 600, true), event("linked", 5000, 60, false)});
  EXPECT_EQ(calendar_linked_event(rig.state(), "declined", false, kNow)["id"], "declined");
  // "ends-now" ends at kNow and so no longer counts as open. The pick then sees two linked events
  // of class 1 and takes "pick", 60 s away, over "ends-now", 600 s away.
  EXPECT_EQ(calendar_linked_event(rig.state(), "ends-now", false, kNow)["id"], "pick");
  EXPECT_EQ(calendar_linked_event(rig.state(), "nothing", false, kNow)["id"], "pick");
  rig.state().linked_event_id = "linked";
  EXPECT_EQ(calendar_linked_event(rig.state(), "declined", false, kNow)["id"], "linked");
  EXPECT_EQ(rig.state().linked_event_id, std::optional<std::string>("linked"));
  // This call still answers with the linked event but uses up its id, so the same call on the next
  // line falls through to the preferred one.
  EXPECT_EQ(calendar_linked_event(rig.state(), "declined", true, kNow)["id"], "linked");
  EXPECT_EQ(calendar_linked_event(rig.state(), "declined", true, kNow)["id"], "declined");
}

TEST(CalendarLinkedEvent, AnswerShapeWithAndWithoutAttendees) {
  CalendarEvent e = event("e1", 60, 600, true);
  e.link = "https://calendar.example/e1";
  e.attendees.push_back({"me@example.com", "Me", true, AttendeeResponse::accepted});
  e.attendees.push_back({"b@example.com", std::nullopt, false, AttendeeResponse::needs_action});
  // Comparing the whole object proves that the attendees key is absent, not null, when attendees
  // are not asked for.
  const json without = linked_event_from(e, false);
  EXPECT_EQ(without, (json{{"provider", "google"},
                           {"id", "e1"},
                           {"title", "T e1"},
                           {"start", rfc3339_utc(kNow + 60)},
                           {"end", rfc3339_utc(kNow + 660)},
                           {"conference", {{"kind", "meet"}, {"url", "https://meet.example/x"}}},
                           {"link", "https://calendar.example/e1"},
                           {"organizer", nullptr}}));
  const json with = linked_event_from(e, true);
  EXPECT_EQ(with["attendees"], json::parse(R"([{"email":"a@example.com","name":"A","response":"accepted"},
                                               {"email":"b@example.com","name":null,"response":"needsAction"}])"));
  // An event without attendees still gets the key, with an empty array, when attendees are asked
  // for.
  EXPECT_EQ(linked_event_from(event("bare", 0, 60, true, false), true)["attendees"], json::array());
}

}  // namespace
}  // namespace zonte::calendar
