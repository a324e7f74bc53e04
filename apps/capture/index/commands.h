#pragma once
// The ten index commands of the main page. Each checks the calling window ("main" only, else
// "wrong_window") and that the client exists (else "restarting"), then does its work on the
// blocking pool: the seven of them that call one method of zonte-index answer its result
// unchanged; the three settings commands read and switch the on/off setting and open the folder.
//
// For the dispatcher: every command below is an awaitable to co_spawn on the async runtime; the
// waiting happens on app.blocking(), never on a runtime worker. Its success value is the JSON
// answer, its error the IndexError, which the page receives as to_json(error).

#include "apps/capture/index/index_client.h"
#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::index {

using IndexAnswer = std::expected<nlohmann::json, IndexError>;

enum class IndexMethod { status, scan, rebuild, list_meetings, search, get_meeting, read_lines };

std::string_view method_name(IndexMethod method);
std::chrono::nanoseconds method_timeout(IndexMethod method);

// The two checks every index command makes first, in this order.
std::optional<IndexError> check_caller(std::string_view caller_label, const IndexClient* client);

// The blocking body of the seven method commands: the checks, the params kind (absent for
// status, scan and rebuild; absent or an object for list_meetings; an object for the others),
// then one request with the method's time-out.
IndexAnswer call_index(std::shared_ptr<IndexClient> client, std::string_view caller_label, IndexMethod method,
                       std::optional<nlohmann::json> params);

// The blocking bodies of the settings commands.
// {"enabled", "folder", "bytes"}: enabled is false only while Off; bytes from a 5 s "status".
IndexAnswer index_settings_status(std::shared_ptr<IndexClient> client, std::string_view caller_label);
// Saves the switch, switches, and answers the status after the switch.
IndexAnswer set_index_enabled(std::shared_ptr<IndexClient> client, std::string_view caller_label, bool enabled,
                              App& app);
// Creates the index folder if needed and shows it with the desktop's file manager; null.
IndexAnswer open_index_folder(App& app, std::string_view caller_label, std::shared_ptr<IndexClient> client);

// The client in IndexState, if set.
std::shared_ptr<IndexClient> current_index_client(App& app);

// The page commands. `params` is absent when the page's key is missing or null for index_list;
// for index_search, index_meeting and index_lines the dispatcher refuses a missing key and passes
// any present value, null included. `enabled` must be a JSON boolean (the dispatcher refuses
// anything else).
boost::asio::awaitable<IndexAnswer> index_command(App& app, std::string caller_label, std::optional<nlohmann::json> params,
                                                  IndexMethod method);
boost::asio::awaitable<IndexAnswer> index_status(App& app, std::string caller_label);
boost::asio::awaitable<IndexAnswer> index_scan(App& app, std::string caller_label);
boost::asio::awaitable<IndexAnswer> index_rebuild(App& app, std::string caller_label);
boost::asio::awaitable<IndexAnswer> index_list(App& app, std::string caller_label, std::optional<nlohmann::json> params);
boost::asio::awaitable<IndexAnswer> index_search(App& app, std::string caller_label, nlohmann::json params);
boost::asio::awaitable<IndexAnswer> index_meeting(App& app, std::string caller_label, nlohmann::json params);
boost::asio::awaitable<IndexAnswer> index_lines(App& app, std::string caller_label, nlohmann::json params);
boost::asio::awaitable<IndexAnswer> index_settings_get(App& app, std::string caller_label);
boost::asio::awaitable<IndexAnswer> index_settings_set(App& app, std::string caller_label, bool enabled);
boost::asio::awaitable<IndexAnswer> index_open_folder(App& app, std::string caller_label);

}  // namespace zonte::index
