#include "apps/capture/lib/pending_commands.h"

namespace zonte::capture::pending::meeting_storage {

using nlohmann::json;

// No meeting store can be configured yet: not configured, and every sync is "off".
json storage_sync_status(App&) {
  return json{{"configured", false}, {"signedIn", false}, {"latched", nullptr}, {"account", nullptr},
              {"container", nullptr}};
}

static json sync_off() { return json{{"status", "off"}, {"uploaded", 0}, {"failed", 0}, {"code", nullptr}}; }

json storage_sync_sweep(App&, const std::optional<std::string>&) { return sync_off(); }
json storage_sync_folder(App&, const std::string&) { return sync_off(); }

}  // namespace zonte::capture::pending::meeting_storage

