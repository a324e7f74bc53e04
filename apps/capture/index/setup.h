#pragma once
// The index client's place in the program's life: the set-up step that builds the client and
// starts zonte-index (or deletes the index files when the index is off), the stop at quit and at
// the exit event, the pause around an update install, and "progress" forwarded to the window
// "main" as "index:progress".

#include "apps/capture/index/index_client.h"
#include "apps/capture/index/index_state.h"
#include "platform/core/app.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

namespace zonte::index {

inline constexpr std::string_view kIndexProgramName = "zonte-index";

// What tests replace; the program uses the defaults.
struct IndexSetupOptions {
  ProcessSpawner spawner;
  std::shared_ptr<Clock> clock;
  LogSink log_sink;
  // Where the set-up's own failure line goes ("index: no_paths", "index: index_dir_failed ...");
  // empty: straight to standard error.
  LogSink setup_error_sink;
};

// One step of the set-up hook, on the UI thread; never fails. Builds the client (events folder
// documents/Zonte/events, index file app data/index/meetings.sqlite with the index folder
// created 0700, program zonte-index beside ours), stores it in IndexState, and starts the index
// program unless "index.json" switches the index off, in which case it deletes the index files.
void setup_index(App& app);
void setup_index(App& app, IndexSetupOptions options);

// The program file: "zonte-index" in the folder of the running program, or the bare name when
// that folder is unknown.
std::filesystem::path index_program_path(const App& app);

// For quit_app and the exit event: stops the client in IndexState, if there is one, and waits
// for the stop (at most about 3 s). From then on no "progress" reaches the App.
void stop_index_service(App& app);

nlohmann::json progress_payload(std::uint64_t done, std::uint64_t total);
// The client's notification handler: a well-formed "progress" becomes "index:progress" to the
// window "main"; anything else is dropped.
void on_service_notification(App& app, const std::string& method, const nlohmann::json& params);

// For apply_update: stops the index program for the install. On success it stays stopped (the
// program restarts next); on failure the client is put back as it was before (started again
// when it ran or restarted) and the install's failure is answered unchanged for the caller to
// classify.
template <class Failure>
std::expected<void, Failure> install_update_paused(App& app, const std::function<std::expected<void, Failure>()>& install) {
  auto* state = app.states().try_get<IndexState>();
  auto client = state ? state->get() : nullptr;
  if (!client) return install();
  const ServiceStatus before = client->pause_for_install();
  auto installed = install();
  if (!installed) client->resume_after_failed_install(before);
  return installed;
}

}  // namespace zonte::index
