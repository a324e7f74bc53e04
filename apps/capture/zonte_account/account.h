#pragma once
// `zonte_account_get`: the hosted server's address and the account key for the main page's
// hosted-account meeting engine, handed out only for the server the current setup names.

#include "login/stored_records.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::zonte_account {

inline constexpr std::string_view kOnlyMainWindowMeeting = "Only the main window can start a meeting";
inline constexpr std::string_view kNoAccountSetUp = "No Zonte account is set up";
inline constexpr std::string_view kKeyMissing = "The Zonte account key is missing. Import the setup file again";
inline constexpr std::string_view kNotConnected =
    "This computer is not connected to the Zonte account. Press Connect in Settings";
inline constexpr std::string_view kAccountUnreadable = "The account could not be read";

// Blocking.
std::expected<login::StoredAccount, std::string> account_for_page(App& app, std::string_view window);

// {"server", "key"} or the failure text.
boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> zonte_account_get(App& app,
                                                                                              std::string window);

}  // namespace zonte::zonte_account
