/*
 * Builds the index client, decides whether it starts, switches off or gives up, and then publishes
 * it in IndexState, where the stop finds it again. A failed preparation is carried along as text,
 * so a client is stored in that case too. Notifications travel the other way: the client calls the
 * handler installed here, which checks the numbers and emits an event on the App.
 */
#include "apps/capture/index/setup.h"

#include "apps/capture/index/index_settings.h"
#include "apps/capture/index/os_error_kind.h"
#include "platform/core/folders.h"

namespace zonte::index {

namespace {

// A missing key gives nullopt, and a value that is present is left to whole_number to judge.
std::optional<std::uint64_t> member_number(const nlohmann::json& params, std::string_view key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return whole_number(*it);
}

}  // namespace

std::filesystem::path index_program_path(const App& app) {
  const auto& folder = app.folders().program_dir;
  if (folder.empty()) return std::filesystem::path(kIndexProgramName);
  return folder / kIndexProgramName;
}

nlohmann::json progress_payload(std::uint64_t done, std::uint64_t total) {
  return nlohmann::json{{"done", done}, {"total", total}};
}

void on_service_notification(App& app, const std::string& method, const nlohmann::json& params) {
  if (method != "progress" || !params.is_object()) return;
  auto done = member_number(params, "done");
  auto total = member_number(params, "total");
  // Equal numbers pass, so the final 5 of 5 reaches the window, while 6 of 5 is dropped.
  if (!done || !total || *done > *total) return;
  app.emit("index:progress", progress_payload(*done, *total), EventTarget::to("main"));
}

void setup_index(App& app) { setup_index(app, {}); }

void setup_index(App& app, IndexSetupOptions options) {
  auto* state = app.states().try_get<IndexState>();
  // A second set-up must not start a second index program beside the first.
  if (state == nullptr || state->get()) return;

  const Folders& folders = app.folders();
  IndexClientConfig config;
  std::optional<std::string> setup_text;
  if (folders.documents.empty() || folders.app_data.empty()) {
    setup_text = "no_paths";
  } else {
    config.index_file = folders.app_data / "index" / "meetings.sqlite";
    // The folder holds a copy of every transcript: ours alone.
    if (auto made = create_private_folder(config.index_file.parent_path()); !made) {
      // For example, a code of EACCES gives "index_dir_failed kind=PermissionDenied".
      setup_text = "index_dir_failed kind=" + std::string(error_kind_word(made.error().code));
    }
    config.program_path = index_program_path(app);
    config.events_folder = folders.documents / "Zonte" / "events";
  }
  config.spawner = std::move(options.spawner);
  config.clock = std::move(options.clock);
  config.log_sink = std::move(options.log_sink);
  // The handler holds the App by reference, so it must not run once the App is gone;
  // stop_index_service closes it off before stopping the client.
  config.on_notification = [&app](const std::string& method, const nlohmann::json& params) {
    on_service_notification(app, method, params);
  };
  auto client = IndexClient::create(std::move(config));

  if (setup_text) {
    const std::string line = "index: " + *setup_text;
    // Still usable here, because only the spawner, clock and log sink were moved out of the
    // options.
    if (options.setup_error_sink) {
      options.setup_error_sink(line);
    } else {
      stderr_log_sink(line);
    }
    client->give_up();
  } else if (load_index_enabled(app)) {
    client->start_if_starting();
  } else if (client->switch_off_if_starting()) {
    (void)client->delete_index_files();  // it has logged its outcome
  }
  // Stored last, so whoever takes the client from IndexState gets one whose start, switch-off or
  // give-up has already been asked for.
  state->set(std::move(client));
}

void stop_index_service(App& app) {
  auto* state = app.states().try_get<IndexState>();
  auto client = state ? state->get() : nullptr;
  if (!client) return;
  // Quit and exit both end the App: the client's reader threads, which may outlive it, must no
  // longer hand it "progress".
  client->close_notifications();
  client->stop_service();
}

}  // namespace zonte::index
