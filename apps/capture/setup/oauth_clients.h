#pragma once
// "oauth-clients.json": the company's OAuth client registrations (a Google client with its
// secret, a Microsoft application with its tenant). Reading never fails: a file that is missing,
// unreadable or not JSON holds no clients. The file carries a client secret, so it is written
// 0600 like every setup file (write_setup_file).

#include "oauth/client.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::setup {

struct MicrosoftClients {
  std::string tenant_id;
  std::string client_id;
  bool operator==(const MicrosoftClients&) const = default;
};

inline constexpr std::string_view kNoMicrosoftSignIn = "oauth-clients.json: no Microsoft sign-in in it";
inline constexpr std::string_view kMicrosoftIdsNotGuids = "oauth-clients.json: the Microsoft ids are not GUIDs";

// The whole text of "oauth-clients.json" in the app-data folder, or nothing.
std::optional<std::string> read_oauth_clients(const std::optional<std::filesystem::path>& folder);

std::optional<oauth::OAuthClient> parse_google_clients(const std::optional<std::string>& text);
std::expected<MicrosoftClients, std::string> parse_microsoft_clients(const std::optional<std::string>& text);

// The Google clients the calendar may use: the one configured client, or none.
std::vector<oauth::OAuthClient> calendar_google_clients(const App& app);

// Writes a setup file ("ai.json", "oauth-clients.json") into the app-data folder: the folder is
// made 0700 when missing, the file goes through ".<name>.tmp" and ends 0600.
std::expected<void, std::string> write_setup_file(const std::filesystem::path& folder,
                                                  std::string_view name, std::string_view text);

}  // namespace zonte::setup
