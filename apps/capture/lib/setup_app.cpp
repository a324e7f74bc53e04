#include "apps/capture/lib/setup_app.h"

#include "apps/capture/lib/pending_steps.h"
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
  // The application menu with its About item comes with the menu issue; the metadata is fixed here.
  step("about_and_menu");
  [[maybe_unused]] const AboutMetadata about = about_metadata(context.package);
  step("menu_listener");

  step("create_panel_window");
  if (auto made = pending::shell::create_panel_window(app); !made) return made;
  step("load_detect_settings");
  if (auto loaded = pending::detect::load_detect_settings(app); !loaded) return loaded;
  step("load_calendar_state");
  pending::calendar::load_calendar_state(app);
  // An unresolvable app data folder only skips the sign-in store folder.
  if (auto folder = app_data_folder(app)) {
    step("init_sign_in_store");
    pending::login::init_sign_in_store(app, *folder / "saved-sign-in");
  }
  step("start_login_load");
  pending::login::start_login_load(app);
  step("clear_screenshot_tmp");
  pending::screenshot::clear_screenshot_tmp(app);
  step("setup_index");
  pending::index::setup_index(app);

  // The panel's requests are heard from any source for the life of the program; their handlers
  // come with the side panel issue.
  step("panel_listeners");
  app.listen("panel:show-main", [](const nlohmann::json&, const std::optional<std::string>&) {});
  app.listen("panel:move-display", [](const nlohmann::json&, const std::optional<std::string>&) {});
  return {};
}

}  // namespace zonte::capture
