#pragma once
// The page's three storage sync commands: the status, the sweep over every meeting folder (but
// the one being recorded), and the sync of one named folder. None answers with an error: every
// failure is in the reply.

#include "meeting_storage/storage_setup.h"
#include "meeting_storage/storage_state.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

// "https://{account}.{blob host suffix}/{container}/"
std::string container_base_address(const StorageSetup& setup, std::string_view host_suffix);
int status_severity(std::string_view status);
// The real sub-folders (no links) of the events folder with UTF-8 names, in listing order; the
// system's text when the folder exists but cannot be listed; no names when it does not exist.
std::expected<std::vector<std::string>, std::string> list_event_folders(const std::filesystem::path& events);

nlohmann::json storage_sync_status(App& app);
boost::asio::awaitable<SyncResult> sweep_meeting_folders(App& app, std::optional<std::string> exclude);
boost::asio::awaitable<SyncResult> sync_named_folder(App& app, std::string folder);

// The JSON replies of the two sync commands.
boost::asio::awaitable<nlohmann::json> storage_sync_sweep(App& app, std::optional<std::string> exclude);
boost::asio::awaitable<nlohmann::json> storage_sync_folder(App& app, std::string folder);

}  // namespace zonte::meeting_storage
