#pragma once
// The page's hosted-account commands: connect (the flow on its own "zonte-connect" thread),
// cancel, disconnect and the connect status. All but the cancel run as tasks of the async
// runtime; their store work runs on the blocking pool.

#include "zonte_connect/flow.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::zonte_connect {

inline constexpr std::string_view kOnlyMainWindow = "Only the main window can connect to the Zonte account";
inline constexpr std::string_view kStopMeetingToDisconnect = "Stop the meeting first, then disconnect";
inline constexpr std::string_view kCancelConnectFirst = "Cancel the connect first, then disconnect";
inline constexpr std::string_view kNoAccountWebsite =
    "This setup has no Zonte account website. Import the setup file from your Zonte account";
inline constexpr std::string_view kAccountUnreadable = "The account could not be read";

std::expected<ConnectTarget, std::string> check_connect_allowed(bool disconnect, std::string_view window, bool busy,
                                                                bool connecting, App& app);

// Each answers the ConnectStatus JSON or its failure text.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> zonte_connect(App& app,
                                                                                          std::string window);
nlohmann::json zonte_connect_cancel(App& app);
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> zonte_disconnect(App& app,
                                                                                             std::string window);
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> zonte_connect_status_get(
    App& app, std::string window);

std::expected<ConnectStatus, std::string> remove_account_key_blocking(App& app, const ConnectTarget& target);

}  // namespace zonte::zonte_connect
