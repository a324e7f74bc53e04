#pragma once
// The two update commands. Both block (web requests, unpacking): the dispatcher runs them off the
// UI thread. One `apply_update` runs at a time; a second one meanwhile answers "busy".

#include "apps/capture/shell/shell_state.h"
#include "apps/capture/shell/update_check.h"
#include "apps/capture/shell/update_install.h"
#include "platform/core/app.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zonte::shell {

inline constexpr std::string_view kNoUpdate = "no update";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kNotWritable = "not_writable";
inline constexpr std::string_view kUpdateProgressEvent = "update:progress";
inline constexpr std::uint64_t kProgressStep = 262'144;
// The package is kept in memory; nothing this program ships comes near this.
inline constexpr std::size_t kMaxPackageBytes = 512u << 20;

enum class UpdateOutcomeKind { busy, not_writable, other };
std::string update_error_text(UpdateOutcomeKind kind, std::string_view text = {});

// The byte counts of "update:progress": after every further 256 KiB, then once at the end.
class ProgressCounter {
 public:
  // True when this piece brings the count at least 262,144 bytes past the last report.
  bool add(std::uint64_t received_total);
  std::uint64_t reported() const { return last_report_; }

 private:
  std::uint64_t last_report_ = 0;
};

nlohmann::json progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total);

class UpdateService {
 public:
  // `installer` replaces the real install (tests inject failures); the default unpacks into
  // the program's own folder.
  explicit UpdateService(UpdaterConfig config, PackageInstaller installer = {});

  // `check_update`: the newer version and its notes, or null.
  std::expected<nlohmann::json, std::string> check(std::string_view base_url, std::string_view token) const;

  // `apply_update`: on success the program has been asked to restart and nothing is answered.
  // The busy set is only looked at, never held: the install runs while the page, the menu and
  // the close button go on being answered.
  std::expected<void, std::string> apply(App& app, ShellState& shell, std::string_view base_url,
                                         std::string_view token);

  const UpdaterConfig& config() const { return config_; }

 private:
  std::expected<void, std::string> apply_once(App& app, ShellState& shell, std::string_view base_url,
                                              std::string_view token);

  UpdaterConfig config_;
  PackageInstaller installer_;
  std::atomic<bool> applying_{false};
};

}  // namespace zonte::shell
