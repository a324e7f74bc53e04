/*
 * Loads and saves the calendar settings, reports the calendar's status and chooses the event to
 * link. The shared CalendarState has two locks: inner_mutex covers settings, clients, providers
 * and the event list pointer, linked_mutex covers the linked id, and no function here holds both
 * at once. CalendarState must be registered with the app before load_calendar_state runs. A
 * settings change goes to the file, then to memory, then out as a status event to the main window.
 */
#include "apps/capture/calendar/commands.h"

#include "apps/capture/settings_store/store.h"
#include "platform/core/folders.h"
#include "setup/oauth_clients.h"

#include <chrono>
#include <utility>

namespace zonte::calendar {

namespace {

using nlohmann::json;

// There is no default label, so a compiler can warn when a new enumerator is left out; the final
// return covers values outside the enum.
std::string_view link_word(LinkWord word) {
  switch (word) {
    case LinkWord::unavailable: return "unavailable";
    case LinkWord::disconnected: return "disconnected";
    case LinkWord::connecting: return "connecting";
    case LinkWord::connected: return "connected";
    case LinkWord::needs_reconnect: return "needsReconnect";
  }
  return "unavailable";
}

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

// Takes inner_mutex itself, so callers must not hold it: std::mutex is not recursive. Providers
// and settings are read under one lock and therefore belong to the same moment.
json build_status(CalendarState& state) {
  json providers = json::array();
  CalendarSettings settings;
  {
    std::lock_guard lock(state.inner_mutex);
    for (const auto& [provider, entry] : state.inner.providers) {
      // An account or reason left in the entry from another link state is sent as null, not as if
      // it still applied.
      const bool carries_account =
          entry.link.word == LinkWord::connected || entry.link.word == LinkWord::needs_reconnect;
      providers.push_back({{"provider", "google"},
                           {"label", "Google Calendar"},
                           {"configured", state.inner.configured.contains(provider)},
                           {"status", std::string(link_word(entry.link.word))},
                           {"account", carries_account ? optional_json(entry.link.account) : json(nullptr)},
                           {"reason", entry.link.word == LinkWord::needs_reconnect ? optional_json(entry.link.reason)
                                                                                  : json(nullptr)},
                           {"lastSyncAt", optional_json(entry.last_sync_at)},
                           {"lastError", optional_json(entry.last_error)}});
    }
    settings = state.inner.settings;
  }
  return {{"supported", false},
          {"promptEnabled", settings.prompt_enabled},
          {"attachAttendees", settings.attach_attendees},
          {"providers", std::move(providers)}};
}

}  // namespace

std::optional<CalendarSettings> read_calendar_settings(const json& value) {
  CalendarSettings settings;
  // The pointers keep a missing part (null, default stays) apart from a present one of the wrong
  // type, which rejects the whole value. A stored null counts as present and is rejected, while {}
  // and [] give the defaults.
  const json* prompt = nullptr;
  const json* attach = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("promptEnabled"); it != value.end()) prompt = &*it;
    if (auto it = value.find("attachAttendees"); it != value.end()) attach = &*it;
  } else if (value.is_array()) {
    if (value.size() > 2) return std::nullopt;
    // The size is checked before each access because indexing a const json array past its end is
    // undefined.
    if (value.size() > 0) prompt = &value[0];
    if (value.size() > 1) attach = &value[1];
  } else {
    return std::nullopt;
  }
  if (prompt != nullptr) {
    if (!prompt->is_boolean()) return std::nullopt;
    settings.prompt_enabled = prompt->get<bool>();
  }
  if (attach != nullptr) {
    if (!attach->is_boolean()) return std::nullopt;
    settings.attach_attendees = attach->get<bool>();
  }
  return settings;
}

// A store that does not open, a missing key and an invalid value all end in the defaults, so
// start-up needs no error path for settings.
CalendarSettings load_calendar_settings(const App& app) {
  auto store = settings_store::Store::open(app.folders().app_config, kCalendarStoreFile);
  if (!store) return {};
  auto value = store->get(kSettingsKey);
  if (!value) return {};
  return read_calendar_settings(*value).value_or(CalendarSettings{});
}

std::expected<void, std::string> save_calendar_settings(const App& app, const CalendarSettings& settings) {
  auto store = settings_store::Store::open(app.folders().app_config, kCalendarStoreFile);
  if (!store) return std::unexpected(store.error());
  // Only this key is replaced in the freshly opened store, so other keys in the file survive the
  // save.
  store->set(kSettingsKey, json{{"promptEnabled", settings.prompt_enabled},
                                {"attachAttendees", settings.attach_attendees}});
  return store->save();
}

void load_calendar_state(App& app) {
  auto& state = app.state<CalendarState>();
  // Both files are read before the lock is taken, so other users of the state do not wait for the
  // disk.
  auto client = setup::parse_google_clients(setup::read_oauth_clients(app_data_folder(app)));
  const CalendarSettings settings = load_calendar_settings(app);
  std::lock_guard lock(state.inner_mutex);
  state.inner.settings = settings;
  // Cleared first so that loading again after a client was removed does not leave the old one
  // configured.
  state.inner.configured.clear();
  if (client) state.inner.configured.emplace(CalendarProvider::google, std::move(*client));
  // Only the link is reset; the entry's last sync time and last error stay as they were.
  state.inner.providers[CalendarProvider::google].link = CalendarLinkState{};
}

json calendar_status_get(CalendarState& state) { return build_status(state); }

void emit_calendar_status(App& app, CalendarState& state) {
  app.emit(kStatusEvent, build_status(state), EventTarget::to("main"));
}

std::expected<void, std::string> calendar_connect(CalendarProvider) {
  return std::unexpected(std::string(kUnsupported));
}

std::expected<void, std::string> calendar_disconnect(CalendarProvider) {
  return std::unexpected(std::string(kUnsupported));
}

void calendar_cancel_connect(CalendarState& state, CalendarProvider) { state.connect_cancelled.store(true); }

std::expected<void, std::string> calendar_settings_set(App& app, CalendarState& state, bool prompt_enabled,
                                                       bool attach_attendees) {
  const CalendarSettings next{prompt_enabled, attach_attendees};
  auto saved = save_calendar_settings(app, next);
  if (saved) {
    // The lock must end with this block, because emit_calendar_status below locks the same mutex
    // through build_status.
    std::lock_guard lock(state.inner_mutex);
    state.inner.settings = next;
  }
  emit_calendar_status(app, state);
  return saved;
}

json calendar_linked_event(CalendarState& state, const std::optional<std::string>& prefer, bool at_start,
                           std::int64_t now) {
  // This copy of the pointer keeps the list alive until the answer is built, even if the cache is
  // replaced meanwhile; `chosen` points into it.
  std::shared_ptr<const std::vector<CalendarEvent>> events;
  {
    std::lock_guard lock(state.inner_mutex);
    events = state.inner.events;
  }
  std::optional<std::string> linked;
  {
    std::lock_guard lock(state.linked_mutex);
    // Reading and clearing happen under one lock, so two starts cannot both take the same id.
    linked = at_start ? std::exchange(state.linked_event_id, std::nullopt) : state.linked_event_id;
  }
  bool attach = false;
  {
    std::lock_guard lock(state.inner_mutex);
    attach = state.inner.settings.attach_attendees;
  }
  const CalendarEvent* chosen = nullptr;
  // An id that is unknown or whose event has ended falls through to the next choice. The two
  // searches by id skip the pick rules, so they can return an event that starts in 5000 s.
  if (linked) chosen = find_open_event(*events, *linked, now);
  if (chosen == nullptr && prefer) chosen = find_open_event(*events, *prefer, now);
  if (chosen == nullptr) chosen = pick_calendar_event(*events, now);
  return chosen == nullptr ? json(nullptr) : linked_event_from(*chosen, attach);
}

std::int64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace zonte::calendar
