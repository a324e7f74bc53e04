#pragma once
// The setup hook: runs once on the UI thread after the window "main" exists. A failing step
// ends the start ("Failed to setup app: ..." and exit 101).

#include "apps/capture/lib/app_context.h"
#include "platform/webview/webview_app.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zonte::capture {

struct AboutMetadata {
  std::string name;
  std::string version;
  std::string short_version;
  std::string comments;
};
AboutMetadata about_metadata(const PackageInfo& package);

// The start-up steps of the owners, one call each. `setup_app` alone decides their order and
// which failures end the start, so a test can hand it stand-ins that record the calls.
struct SetupSteps {
  using Step = std::function<std::expected<void, std::string>()>;
  Step set_app_menu;          // the About metadata, the menu and its listener
  Step create_panel_window;   // the side panel, with its "panel:keyboard" listener
  Step load_detect_settings;
  std::function<void()> load_calendar_state;
  std::function<std::optional<std::filesystem::path>()> app_data_folder;
  std::function<void(const std::filesystem::path& folder)> init_sign_in_store;
  std::function<void()> start_login_load;
  std::function<void()> clear_screenshot_tmp;
  std::function<void()> setup_index;
  // Subscribes a back-end listener to a page event for the life of the program.
  std::function<void(std::string event, std::function<void()> listener)> listen;
  std::function<void()> on_panel_show_main;
  std::function<void()> on_panel_move_display;
  std::function<void()> on_main_quitting;
  std::function<void()> on_main_quit_cancelled;
};

// The real steps of the program's owners on `app`.
SetupSteps program_setup_steps(webview::WebviewApp& app, const AppContext& context);

// Runs the steps in order; the menu, the side panel and the detection settings end the start
// with their error, nothing after them runs. The other steps' outcomes are not looked at.
std::expected<void, std::string> setup_app(const SetupSteps& steps);

}  // namespace zonte::capture
