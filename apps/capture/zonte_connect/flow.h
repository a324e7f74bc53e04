#pragma once
// Connecting this computer to the company's hosted account: the website's "/connect" page in the
// browser, the authorization code on a loopback redirect, the code exchanged at the website's
// "/api/connect/token" for the account key, and the key kept sealed in the sign-in store as the
// `StoredAccount` of the setup's server. Runs on the "zonte-connect" thread and blocks it.

#include "oauth/http_client.h"
#include "oauth/provider.h"
#include "setup/ai_setup.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::zonte_connect {

inline constexpr std::string_view kAlreadyConnecting = "Zonte is already connecting";
inline constexpr std::string_view kCouldNotStart = "Zonte could not start the connect on this computer";
inline constexpr std::string_view kBrowserNotOpened = "The browser could not be opened";
inline constexpr std::string_view kNoAnswer = "No answer from the browser. Press Connect again";
inline constexpr std::string_view kNotAccepted = "The Zonte account did not accept this computer. Press Connect again";
inline constexpr std::string_view kNotReached = "The Zonte account website could not be reached. Press Connect again";
inline constexpr std::string_view kNoKey = "The Zonte account sent no key. Press Connect again";
inline constexpr std::string_view kStopMeetingToConnect = "Stop the meeting first, then connect";
inline constexpr std::string_view kSetupChanged = "The setup changed while connecting. Press Connect again";
inline constexpr std::string_view kKeyNotSaved = "The key could not be saved on this computer";
inline constexpr std::string_view kDefaultDeviceName = "A computer with Zonte";

struct ConnectTarget {
  std::string site;    // "https://" and a host, as the setup names it
  std::string server;
};

struct ConnectStatus {
  std::optional<std::string> site;  // without its scheme
  bool connected = false;
  bool connecting = false;
  bool operator==(const ConnectStatus&) const = default;
};

nlohmann::ordered_json connect_status_json(const ConnectStatus& status);

// Blocking: reads the stored key to see whether it belongs to the setup's server.
ConnectStatus connect_status(App& app, const std::expected<setup::AiVendor, setup::SetupError>& setup,
                             bool connecting);

// The device name sent to the website: the host name here (there is no COMPUTERNAME), cleaned.
std::string clean_device_name();
std::string clean_device_name_of(std::optional<std::string_view> raw);

oauth::OAuthProvider connect_provider(std::string_view site, std::string_view device_name);
oauth::HttpClientOptions connect_http_options(App& app, std::string_view site);
std::string connect_success_page();
std::string connect_failure_page();

// The key, or one of the exchange's sentences.
std::expected<std::string, std::string> exchange_connect_code(const oauth::HttpClient& http,
                                                              const oauth::OAuthProvider& provider,
                                                              std::string_view code, std::string_view redirect_uri,
                                                              std::string_view verifier);

// The whole flow; the status, or one of the sentences above.
std::expected<ConnectStatus, std::string> run_connect(App& app, const ConnectTarget& target);

}  // namespace zonte::zonte_connect
