/*
 * Copies meeting folders to the storage container, either in a sweep over the events folder or for
 * one named folder. Both paths answer "off" without a setup, then hold the one sync lock until
 * their result is ready and pass folders to sync_meeting_folder, which relies on that lock. The
 * sweep sorts and filters the names and folds the runs into one tally by severity. The named path
 * has no start time filter, so it can send an older meeting that the sweep passes over.
 */
#include "meeting_storage/commands.h"

#include "meeting_storage/atomic_write.h"
#include "meeting_storage/folder_sync.h"
#include "meeting_storage/sync_record.h"
#include "platform/core/app.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zonte::meeting_storage {

namespace asio = boost::asio;

std::string container_base_address(const StorageSetup& setup, std::string_view host_suffix) {
  return "https://" + setup.account + "." + std::string(host_suffix) + "/" + setup.container + "/";
}

// Ranks statuses for the sweep's fold. A status not named here weighs 0, below "synced", so such a
// run cannot change the tally's status or code.
int status_severity(std::string_view status) {
  if (status == "off") return 3;
  if (status == "partial") return 2;
  if (status == "synced") return 1;
  return 0;
}

std::expected<std::vector<std::string>, std::string> list_event_folders(const std::filesystem::path& events) {
  std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(events.c_str()), &::closedir);
  if (!dir) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return std::unexpected(std::string(std::strerror(errno)));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(std::string(std::strerror(errno)));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !is_valid_utf8(name)) continue;
    unsigned char type = entry->d_type;
    // Some file systems leave the type unset. lstat does not follow links, so a link to a folder
    // becomes DT_REG here and is left out.
    if (type == DT_UNKNOWN) {
      struct stat own {};
      if (::lstat((events / std::string(name)).c_str(), &own) != 0) continue;
      type = S_ISDIR(own.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) names.emplace_back(name);
  }
  return names;
}

nlohmann::json storage_sync_status(App& app) { return to_json(storage_status(app)); }

asio::awaitable<SyncResult> sweep_meeting_folders(App& app, std::optional<std::string> exclude) {
  auto setup = storage_setup(app);
  if (!setup) co_return SyncResult{"off", 0, 0, std::nullopt};
  auto& state = app.state<StorageState>();
  auto held = co_await state.sync_lock.lock();

  auto listed = list_event_folders(setup->events_folder);
  const std::string base = container_base_address(*setup, state.options().blob_host_suffix);
  const std::int64_t since = storage_since(app);
  if (!listed) {
    // A folder that is there but cannot be read hides every meeting in it: that is no "synced".
    storage_log("the events folder could not be listed");
    co_return SyncResult{"partial", 0, 1, "list"};
  }
  std::vector<std::string> names = std::move(*listed);
  SyncResult tally;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if ((exclude && name == *exclude) || !is_plain_folder_name(name)) continue;
    if (auto latch = read_latch(app)) {
      if (latch->generation == login_generation(app))
        co_return SyncResult{"off", tally.uploaded, tally.failed, latch->code};
      clear_latch(app);
    }
    auto folder = resolve_meeting_folder(*setup, name);
    if (!folder) {
      storage_log("skipped (not inside the events folder)");
      continue;
    }
    auto meeting = read_meeting_json(*folder);
    if (!meeting) continue;
    if (!recorded_by_matches(meeting->text, kRecorderTag)) {
      storage_log("skipped (not recorded by this build)");
      continue;
    }
    const bool synced_before = !read_marker(*folder).files.empty();
    // The start time counts only while the record lists no file. With since 1714550400, a start
    // one second earlier is passed over and a start at that very second is swept.
    if (!synced_before && meeting_started_at(meeting->text, meeting->modified) < since) continue;

    SyncResult r = co_await sync_meeting_folder(app, base, name, *folder, setup->audio);
    tally.uploaded += r.uploaded;
    tally.failed += r.failed;
    // The comparison is strict, so the first code of the worst status stays: after "partial" with
    // CodeA, a "partial" with CodeB adds its counts only (2 is not above 2).
    if (status_severity(r.status) > status_severity(tally.status)) {
      tally.status = r.status;
      tally.code = r.code;
    }
    // "off" concerns the sign-in and not this folder, so the remaining folders are not tried.
    if (r.status == "off") break;
  }
  co_return tally;
}

asio::awaitable<SyncResult> sync_named_folder(App& app, std::string folder) {
  auto setup = storage_setup(app);
  if (!setup) co_return SyncResult{"off", 0, 0, std::nullopt};
  auto& state = app.state<StorageState>();
  auto held = co_await state.sync_lock.lock();
  auto path = resolve_meeting_folder(*setup, folder);
  if (!path) {
    storage_log("skipped (" + path.error() + ")");
    co_return skipped_result("not-ours");
  }
  const std::string base = container_base_address(*setup, state.options().blob_host_suffix);
  co_return co_await sync_meeting_folder(app, base, std::move(folder), std::move(*path), setup->audio);
}

asio::awaitable<nlohmann::json> storage_sync_sweep(App& app, std::optional<std::string> exclude) {
  co_return to_json(co_await sweep_meeting_folders(app, std::move(exclude)));
}

asio::awaitable<nlohmann::json> storage_sync_folder(App& app, std::string folder) {
  co_return to_json(co_await sync_named_folder(app, std::move(folder)));
}

}  // namespace zonte::meeting_storage
