#include "apps/capture/lib/pending_commands.h"

#include "apps/capture/login/commands.h"

namespace zonte::capture::pending::ai {

using nlohmann::json;

std::expected<json, std::string> ai_live_start(App&, const json&) {
  return std::unexpected(std::string(kLiveNotAvailable));
}

// The checks of a parcel come before the session's: a page with a wrong parcel learns that first.
std::expected<json, std::string> ai_live_audio(App&, const std::optional<std::string>& leg, const std::string& body) {
  if (!leg || (*leg != "you" && *leg != "them")) return std::unexpected(std::string(kLiveAudioLeg));
  if (body.size() != kLiveParcelBytes) return std::unexpected(std::string(kLiveAudioSize));
  return std::unexpected(std::string(kLiveNotRunning));
}

// Nothing runs, so there is nothing to stop.
std::expected<json, std::string> ai_live_stop(App&) { return json(nullptr); }

}  // namespace zonte::capture::pending::ai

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

