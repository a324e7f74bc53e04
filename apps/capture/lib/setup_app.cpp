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

std::expected<void, std::string> setup_app(webview::WebviewApp& app, const AppContext& context,
                                           std::vector<std::string>* steps_run) {
  auto step = [&](const char* name) {
    if (steps_run != nullptr) steps_run->emplace_back(name);
  };
  step("about_and_menu");
  const AboutMetadata about = about_metadata(context.package);
  auto listener = [&app](std::string_view id) {
    shell::on_menu_event(app, id, [&app] { restore_main_window(app); });
  };
  if (auto made = set_app_menu(app, about, listener); !made) return made;
  step("menu_listener");

  step("create_panel_window");
  // A shell without window operations has no side panel to make.
  if (app.window_ops() != nullptr) {
    if (auto made = shell::create_panel_window(app); !made) return made;
  }
  step("load_detect_settings");
  if (auto loaded = detect::load_detect_settings(app); !loaded) return loaded;
  step("load_calendar_state");
  calendar::load_calendar_state(app);
  // An unresolvable app data folder only skips the sign-in store folder.
  if (auto folder = app_data_folder(app)) {
    step("init_sign_in_store");
    login::init_sign_in_store(*folder / "saved-sign-in");
  }
  step("start_login_load");
  login::start_login_load(app);
  step("clear_screenshot_tmp");
  screenshot::clear_screenshot_tmp(app);
  step("setup_index");
  index::setup_index(app);

  // The panel's requests are heard from any source for the life of the program; the window work
  // is posted to the UI thread and not waited for.
  step("panel_listeners");
  app.listen("panel:show-main", [&app](const nlohmann::json&, const std::optional<std::string>&) {
    shell::on_panel_show_main(app);
  });
  app.listen("panel:move-display", [&app](const nlohmann::json&, const std::optional<std::string>&) {
    shell::on_panel_move_display(app);
  });
  return {};
}

}  // namespace zonte::capture
