/*
 * Keeps the one latch that records why syncing went off, and builds the results and log lines that
 * go with it. The latch lives in StorageState and is read and written here under latch_mutex,
 * while the sign-in generation is read under the login's own mutex. latch_off ties these together
 * by logging, storing the latch and returning the matching result.
 */
#include "meeting_storage/storage_state.h"

#include "login/state.h"
#include "platform/core/app.h"

#include <unistd.h>

namespace zonte::meeting_storage {

nlohmann::json to_json(const SyncResult& result) {
  nlohmann::json out = nlohmann::json::object();
  out["status"] = result.status;
  out["uploaded"] = result.uploaded;
  out["failed"] = result.failed;
  out["code"] = result.code ? nlohmann::json(*result.code) : nlohmann::json(nullptr);
  return out;
}

// Returns a copy whatever its generation, so a caller must compare that with login_generation to
// know whether the latch still counts.
std::optional<SyncLatch> read_latch(App& app) {
  auto& state = app.state<StorageState>();
  std::lock_guard lock(state.latch_mutex);
  return state.latch;
}

void set_latch(App& app, SyncLatch latch) {
  auto& state = app.state<StorageState>();
  std::lock_guard lock(state.latch_mutex);
  state.latch = std::move(latch);
}

void clear_latch(App& app) {
  auto& state = app.state<StorageState>();
  std::lock_guard lock(state.latch_mutex);
  state.latch.reset();
}

std::uint64_t login_generation(App& app) {
  auto& login = app.state<login::LoginState>();
  std::lock_guard lock(login.data_mutex);
  return login.data.generation;
}

SyncResult latch_off(App& app, std::uint64_t generation, std::string code, std::uint32_t uploaded,
                     std::uint32_t failed) {
  storage_log("off (" + code + ")");
  // The code is copied into the latch first, because the return below moves it away.
  set_latch(app, SyncLatch{code, generation});
  return SyncResult{"off", uploaded, failed, std::move(code)};
}

SyncResult skipped_result(std::string code) { return SyncResult{"skipped", 0, 0, std::move(code)}; }

void storage_log(std::string_view text) {
  std::string line = "storage sync: ";
  line += text;
  line += '\n';
  // One write call per line, so lines of other threads never cut into it.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    // A short write continues from done; an error or zero drops the rest of the line.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

UploadSettings run_upload_settings(App& app) {
  UploadSettings settings = app.state<StorageState>().options().upload;
  // The default token source goes into a local copy, and only when the options hold none.
  if (!settings.token) settings.token = sign_in_storage_tokens(app);
  return settings;
}

}  // namespace zonte::meeting_storage
