/*
 * Runs the two update commands: asking the feed for a newer release, and downloading, verifying
 * and installing it. Applying asks the feed again itself, so it needs no earlier check and takes
 * what is on offer at that moment. The package reaches the installer only after its signature and
 * the signed version and target have passed. The busy state is looked at twice, before the
 * download and again right before the install.
 */
#include "apps/capture/shell/update_apply.h"

#include "apps/capture/shell/busy.h"
#include "apps/capture/shell/update_download.h"

#include <unistd.h>

#include <climits>

namespace zonte::shell {

namespace {

// The file name the running program was started from (what the package must replace).
std::string running_program_name() {
  char buffer[PATH_MAX];
  // readlink writes no NUL, so the returned length bounds the string.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "zonte_capture";
  std::string path(buffer, static_cast<std::size_t>(n));
  // Linux appends this 10-character mark when the running file has been unlinked or replaced;
  // without the cut it would become part of the file name to install.
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return std::filesystem::path(path).filename().string();
}

}  // namespace

std::string update_error_text(UpdateOutcomeKind kind, std::string_view text) {
  switch (kind) {
    case UpdateOutcomeKind::busy:
      return std::string(kBusy);
    case UpdateOutcomeKind::not_writable:
      return std::string(kNotWritable);
    case UpdateOutcomeKind::other:
      break;
  }
  return std::string(text);
}

// The step is measured from the last reported total, not from fixed multiples. Totals of 200,000,
// 270,000, 500,000 and 540,000 give no, yes, no (230,000 further), yes. Totals must not go down,
// because the unsigned difference would wrap.
bool ProgressCounter::add(std::uint64_t received_total) {
  if (received_total - last_report_ < kProgressStep) return false;
  last_report_ = received_total;
  return true;
}

nlohmann::json progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  nlohmann::json payload = nlohmann::json::object();
  payload["downloaded"] = downloaded;
  payload["total"] = total ? nlohmann::json(*total) : nlohmann::json(nullptr);
  return payload;
}

UpdateService::UpdateService(UpdaterConfig config, PackageInstaller installer)
    : config_(std::move(config)), installer_(std::move(installer)) {}

std::expected<nlohmann::json, std::string> UpdateService::check(std::string_view base_url,
                                                                std::string_view token) const {
  auto release = check_update(config_, base_url, token);
  if (!release) return std::unexpected(release.error());
  if (!*release) return nlohmann::json(nullptr);
  return update_info_json(**release);
}

std::expected<void, std::string> UpdateService::apply(App& app, ShellState& shell, std::string_view base_url,
                                                      std::string_view token) {
  // The exchange sets the flag and reads the old value in one step, so of two calls arriving
  // together just one goes on.
  if (applying_.exchange(true)) return std::unexpected(std::string(kBusy));
  auto outcome = apply_once(app, shell, base_url, token);
  applying_.store(false);
  return outcome;
}

std::expected<void, std::string> UpdateService::apply_once(App& app, ShellState& shell, std::string_view base_url,
                                                           std::string_view token) {
  auto updater = build_updater(config_, base_url, token);
  if (!updater) return std::unexpected(updater.error());
  auto offered = fetch_release(*updater);
  if (!offered) return std::unexpected(offered.error());
  if (!*offered) return std::unexpected(std::string(kNoUpdate));
  const Release& release = **offered;

  app.post_to_ui([&app] { app.restore_main(); });
  // An early look, to spare a download that could not be installed. The state may change while the
  // download runs, so begin_install asks again.
  if (update_blocked(shell)) return std::unexpected(update_error_text(UpdateOutcomeKind::busy));

  HttpsGet get;
  get.url = release.url;
  get.user_agent = "zonte-updater/" + config_.current_version;
  get.ca_file = config_.ca_file;
  get.max_bytes = kMaxPackageBytes;
  get.headers = {"Accept: application/octet-stream"};
  // A download has no total time limit (only a stall limit): quitting ends it instead.
  get.stop = app.blocking().stop_token();
  // The token is the feed's: a package on another host never sees it.
  if (updater->bearer_token && url_origin(release.url) == url_origin(release.feed_url)) {
    get.headers.push_back("Authorization: Bearer " + *updater->bearer_token);
  }
  ProgressCounter progress;
  get.on_piece = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (progress.add(received)) {
      app.emit(kUpdateProgressEvent, progress_json(received, total), EventTarget::to("main"));
    }
  };
  auto download = https_get(get);
  if (!download) return std::unexpected(download.error());
  if (download->status < 200 || download->status > 299) {
    return std::unexpected("Download request failed with status: " + std::to_string(download->status));
  }
  const std::string& package = download->body;
  auto verified = verify_minisign(updater->key, release.signature, package);
  if (!verified) return std::unexpected(verified.error());
  // The feed's JSON is not signed, but the trusted comment is. Comparing the two stops a genuine
  // older package from being offered under a newer version number.
  if (auto signed_release = check_signed_release(*verified, config_, release.version); !signed_release) {
    return std::unexpected(signed_release.error());
  }
  // The last pieces may stay below the reporting step, so the full size is sent once more here.
  app.emit(kUpdateProgressEvent, progress_json(package.size(), package.size()), EventTarget::to("main"));

  // From here a meeting that the page starts is not refused (reporting it never waits), so the
  // outcome decides: a failed install changes nothing, and after a successful one the restart
  // waits until the page reports nothing busy.
  if (!begin_install(shell)) return std::unexpected(update_error_text(UpdateOutcomeKind::busy));
  PackageInstaller install = installer_;
  if (!install) {
    install = [dir = app.folders().program_dir, name = running_program_name(),
               stop = app.blocking().stop_token()](std::string_view bytes) {
      return install_package(dir, name, bytes, stop);
    };
  }
  auto installed = install_update_paused(app, install, package);
  if (!installed) {
    // Pairs with begin_install: once that has succeeded, the outcome is reported either here or
    // through install_done.
    install_failed(shell);
    const UpdateOutcomeKind kind = install_error_kind(installed.error()) == InstallErrorKind::not_writable
                                       ? UpdateOutcomeKind::not_writable
                                       : UpdateOutcomeKind::other;
    return std::unexpected(update_error_text(kind, installed.error().text));
  }
  // When this is false the install still counts as done and the command succeeds; only the restart
  // is put off.
  if (install_done(shell)) app.restart();
  return {};
}

}  // namespace zonte::shell
