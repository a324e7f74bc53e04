#pragma once
// `CalendarState`: the calendar's settings, the link state of each provider, the event cache and
// the linked event id. This program has no provider link: google stays "unavailable" and the
// cache stays empty, but the shapes are the ones a link would fill.

#include "apps/capture/calendar/events.h"
#include "oauth/client.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zonte::calendar {

enum class CalendarProvider { google };

struct CalendarSettings {
  bool prompt_enabled = true;
  bool attach_attendees = false;
  bool operator==(const CalendarSettings&) const = default;
};

enum class LinkWord { unavailable, disconnected, connecting, connected, needs_reconnect };

struct CalendarLinkState {
  LinkWord word = LinkWord::unavailable;
  std::optional<std::string> account;  // connected and needs reconnect
  std::optional<std::string> reason;   // needs reconnect
};

struct ProviderEntry {
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> last_error;
  CalendarLinkState link;
};

struct CalendarInner {
  // Replaced as a whole, never edited, so readers search it outside the lock.
  std::shared_ptr<const std::vector<CalendarEvent>> events = std::make_shared<const std::vector<CalendarEvent>>();
  std::map<CalendarProvider, oauth::OAuthClient> configured;
  std::map<CalendarProvider, ProviderEntry> providers{{CalendarProvider::google, ProviderEntry{}}};
  CalendarSettings settings;
};

struct CalendarState {
  std::mutex linked_mutex;
  std::optional<std::string> linked_event_id;
  std::mutex inner_mutex;
  CalendarInner inner;
  std::atomic<bool> connect_cancelled{false};
};

}  // namespace zonte::calendar
