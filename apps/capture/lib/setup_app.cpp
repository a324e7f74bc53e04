#include "apps/capture/lib/setup_app.h"

#include "apps/capture/calendar/commands.h"
#include "apps/capture/detect/commands.h"
#include "apps/capture/index/setup.h"
#include "apps/capture/lib/app_menu.h"
#include "apps/capture/lib/window_events.h"
#include "apps/capture/login/load.h"
#include "apps/capture/login/sign_in_store.h"
#include "apps/capture/screenshot/clip.h"
#include "apps/capture/shell/panel.h"
#include "apps/capture/shell/quit_events.h"
#include "platform/core/folders.h"

namespace zonte::capture {

AboutMetadata about_metadata(const PackageInfo& package) {
  const std::string version = package.version();
  return {"Zonte", version, "v" + version,
          "Meeting capture for your company. Captures both sides of an online meeting, transcribes and summarises "
          "it with your company's own cloud AI, and saves a transcript, notes, summaries and audio per meeting to "
          "~/Documents/Zonte."};
}

SetupSteps program_setup_steps(webview::WebviewApp& app, const AppContext& context) {
  SetupSteps steps;
  steps.set_app_menu = [&app, about = about_metadata(context.package)] {
    auto listener = [&app](std::string_view id) {
      shell::on_menu_event(app, id, [&app] { restore_main_window(app); });
    };
    return set_app_menu(app, about, listener);
  };
  steps.create_panel_window = [&app]() -> std::expected<void, std::string> {
    // A shell without window operations has no side panel to make.
    if (app.window_ops() == nullptr) return {};
    return shell::create_panel_window(app);
  };
  steps.load_detect_settings = [&app] { return detect::load_detect_settings(app); };
  steps.load_calendar_state = [&app] { calendar::load_calendar_state(app); };
  steps.app_data_folder = [&app] { return zonte::app_data_folder(app); };
  steps.init_sign_in_store = [](const std::filesystem::path& folder) { login::init_sign_in_store(folder); };
  steps.start_login_load = [&app] { login::start_login_load(app); };
  steps.clear_screenshot_tmp = [&app] { screenshot::clear_screenshot_tmp(app); };
  steps.setup_index = [&app] { index::setup_index(app); };
  steps.listen = [&app](std::string event, std::function<void()> listener) {
    app.listen(event, [event, listener = std::move(listener)](const nlohmann::json&,
                                                              const std::optional<std::string>& source) {
      if (shell::page_event_heard(event, source)) listener();
    });
  };
  // The window work of the panel's requests is posted to the UI thread and not waited for.
  steps.on_panel_show_main = [&app] { shell::on_panel_show_main(app); };
  steps.on_panel_move_display = [&app] { shell::on_panel_move_display(app); };
  steps.on_main_quitting = [&app] { shell::on_main_quitting(app); };
  steps.on_main_quit_cancelled = [&app] { shell::on_main_quit_cancelled(app); };
  return steps;
}

std::expected<void, std::string> setup_app(const SetupSteps& steps) {
  if (auto made = steps.set_app_menu(); !made) return made;
  // A panel that cannot be made ends the start before detection, the sign-in and the index
  // program are started: a program without its panel must not half-run.
  if (auto made = steps.create_panel_window(); !made) return made;
  if (auto loaded = steps.load_detect_settings(); !loaded) return loaded;
  steps.load_calendar_state();
  // An unresolvable app data folder only skips the sign-in store folder.
  if (auto folder = steps.app_data_folder()) steps.init_sign_in_store(*folder / "saved-sign-in");
  steps.start_login_load();
  steps.clear_screenshot_tmp();
  steps.setup_index();
  // The panel's requests are heard from any source for the life of the program.
  steps.listen("panel:show-main", steps.on_panel_show_main);
  steps.listen("panel:move-display", steps.on_panel_move_display);
  // The main page's answers to "menu:quit" (quit_events.h).
  steps.listen(std::string(shell::kMainQuitting), steps.on_main_quitting);
  steps.listen(std::string(shell::kMainQuitCancelled), steps.on_main_quit_cancelled);
  return {};
}

}  // namespace zonte::capture
