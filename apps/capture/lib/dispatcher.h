#pragma once
// The program's command dispatcher: the fixed table of the page commands (the 53 of the back end
// and the two of the gateway token), each converted and run on the UI thread at once or as a
// task of the async runtime, answered exactly once. A name outside the table is not ours; the
// shell's handler then answers "Command {name} not found".

#include "platform/core/app.h"
#include "platform/webview/command.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zonte::capture {

enum class CommandClass { immediate, async };

struct CommandInfo {
  std::string_view name;
  CommandClass kind;
};

// Every name of the table with its class, in table order.
std::span<const CommandInfo> command_table();

using TextAnswer = std::expected<nlohmann::json, std::string>;

// The owners that live in the windowed program (the side panel and the main window, updates):
// start-up hands in theirs. Left empty, a stand-in answers as the owner does when the feature is
// missing.
struct DispatchRoutes {
  std::function<std::expected<void, std::string>(App&)> panel_show;
  // Called after the panel generation was raised.
  std::function<std::expected<void, std::string>(App&, std::atomic<std::uint64_t>& generation)> panel_hide;
  std::function<bool(App&)> main_present;
  std::function<boost::asio::awaitable<TextAnswer>(App&, std::string base_url, std::string token)> check_update;
  std::function<boost::asio::awaitable<TextAnswer>(App&, std::string base_url, std::string token)> apply_update;
};

inline constexpr std::string_view kPanelMissing = "panel window missing";
inline constexpr std::string_view kUpdatesNotAvailable = "Updates are not available in this version of Zonte";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kGatewayTokenMainOnly = "Only the main window can use the gateway token";
// Where the gateway token is sealed in the sign-in store.
inline constexpr std::string_view kGatewayTokenService = "zonte-gateway";
inline constexpr std::string_view kGatewayTokenAccount = "token";

// Made with std::make_shared: its async tasks hold it until they have answered.
class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
 public:
  using Command = std::function<void(const webview::Invocation&)>;

  explicit Dispatcher(App& app, DispatchRoutes routes = {});

  // True when the name is in the table (the call is then answered, now or from a task); false
  // leaves the call unanswered.
  bool invoke_handler(const webview::Invocation& call) const;

  // Commands of a test build, beside the table.
  void add_extra(std::string name, Command command);

  // The shell's handler: "plugin:" names go to `plugins`, the table's and the extra names are
  // run, anything else is answered "Command {name} not found".
  webview::CommandHandler handler(Command plugins) const;

  App& app() const { return app_; }
  const DispatchRoutes& routes() const { return routes_; }

 private:
  App& app_;
  DispatchRoutes routes_;
  std::map<std::string, Command, std::less<>> extra_;
};

std::string not_found_text(std::string_view name);

}  // namespace zonte::capture
