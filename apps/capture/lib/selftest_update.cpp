/*
 * Prepares update overrides for a test run by storing callbacks in the run options; loading the
 * file neither changes an updater nor installs anything. The optional installer blocks its calling
 * thread and talks to the test through files in a shared folder.
 */
#include "apps/capture/lib/selftest_update.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zonte::capture {

namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

shell::PackageInstaller held_installer(App& app, std::filesystem::path folder) {
  return [&app, folder = std::move(folder)](std::string_view) -> std::expected<void, shell::InstallFailure> {
    // Written before the first poll, so its presence tells the test that the install has begun.
    // The folder must already exist, as the stream creates only the file.
    std::ofstream(folder / "started") << "held";
    const std::stop_token stop = app.blocking().stop_token();
    // A test hook: the test's own file is the only signal it has.
    while (!stop.stop_requested()) {
      // A missing file reads as no value and keeps the loop going. The file should appear with its
      // text already in place, because an empty read counts as success.
      if (auto text = read_text(folder / "release")) {
        if (text->empty()) return {};
        return std::unexpected(shell::InstallFailure{0, *text});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::unexpected(shell::InstallFailure{0, std::string(shell::kInstallStopped)});
  };
}

}  // namespace

std::expected<void, std::string> load_selftest_update(const std::filesystem::path& file, RunOptions& options) {
  auto text = read_text(file);
  if (!text) return std::unexpected("cannot read " + file.string());
  const nlohmann::json spec = nlohmann::json::parse(*text, nullptr, false);
  if (!spec.is_object()) return std::unexpected(file.string() + " is not a JSON object");
  try {
    const std::filesystem::path ca_file = spec.value("caFile", "");
    const std::string pubkey = spec.value("pubkey", "");
    // Captures copies, since the callback runs after this function has returned. Empty values
    // leave the configured ones untouched.
    options.test_updater = [ca_file, pubkey](shell::UpdaterConfig& config) {
      if (!ca_file.empty()) config.ca_file = ca_file;
      if (!pubkey.empty()) config.pubkey = pubkey;
    };
    if (spec.contains("holdInstall")) {
      std::filesystem::path folder = spec["holdInstall"].get<std::string>();
      options.test_update_installer = [folder](App& app) { return held_installer(app, folder); };
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(file.string() + ": " + e.what());
  }
  return {};
}

}  // namespace zonte::capture
