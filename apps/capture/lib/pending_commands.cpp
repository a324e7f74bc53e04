#include "apps/capture/lib/pending_commands.h"

#include "apps/capture/login/commands.h"

namespace zonte::capture::pending::ai {

using nlohmann::json;

// A hosted account does its AI on its own server, so it is ready without a sign-in; the direct
// AI of a signed-in user is what this version lacks.
json ai_status_get(App& app) {
  const json login = login::login_status_get(app);
  const std::string status = login.value("status", "");
  const bool account = login.contains("setup") && login["setup"].is_object() &&
                       login["setup"].value("state", "") == "account";
  if (status == "unavailable" && account) return json{{"ready", true}, {"reason", nullptr}, {"account", true}};
  if (status == "signedIn") return json{{"ready", false}, {"reason", std::string(kAiNotAvailable)}, {"account", false}};
  return json{{"ready", false}, {"reason", std::string(kSignInForAi)}, {"account", false}};
}

std::expected<json, std::string> ai_summarize(App&, const json&) {
  return std::unexpected(std::string(kAiNotAvailable));
}

std::expected<json, std::string> ai_describe_image(App&, const json&) {
  return std::unexpected(std::string(kAiNotAvailable));
}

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

