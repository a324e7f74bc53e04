/*
 * Works out where the program keeps its files from the environment, the password database and the
 * user-dirs file, and creates private folders on demand. resolve_folders needs a home folder
 * first, because the XDG defaults hang below it; the config folder found next is also where the
 * documents setting is read. An empty path stands for a folder that could not be resolved.
 */
#include "platform/core/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace zonte {
namespace {

namespace fs = std::filesystem;

// XDG: a variable that is unset, empty or relative is ignored.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the path is copied out before that goes.
  return fs::path(found->pw_dir);
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..." or "/...".
std::optional<fs::path> user_dirs_documents(const fs::path& config_home, const fs::path& home) {
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // "$HOME/" is 6 characters, so "$HOME/Dokumente" gives `home` / "Dokumente". With the slash
    // left in, the right side would be absolute and replace `home`.
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value == "$HOME") return std::nullopt;  // xdg-user-dirs' way of saying "disabled"
    if (value.starts_with("/")) return fs::path(value);
  }
  return std::nullopt;
}

fs::path program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::expected<Folders, std::string> resolve_folders() {
  auto home = home_folder();
  if (!home) return std::unexpected("no home folder: HOME is not set and the user has none");
  fs::path config_home = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  fs::path data_home = absolute_env("XDG_DATA_HOME").value_or(*home / ".local" / "share");
  Folders folders;
  folders.app_config = config_home / kAppIdentifier;
  folders.app_data = data_home / kAppIdentifier;
  folders.documents = user_dirs_documents(config_home, *home).value_or(*home / "Documents");
  folders.program_dir = program_folder();
  return folders;
}

Folders folders_without_home() {
  Folders folders;
  folders.program_dir = program_folder();
  return folders;
}

std::optional<fs::path> app_data_folder(const App& app) {
  const fs::path& folder = app.folders().app_config;
  if (folder.empty()) return std::nullopt;
  return folder;
}

// Climbs from `folder` to the nearest existing ancestor, noting what is missing, then creates it
// from the top down. With only a there, a/b/c notes a/b/c and a/b, and makes a/b first.
std::expected<void, IoError> create_private_folder(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st{};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(IoError{ENOTDIR});
      break;
    }
    if (errno != ENOENT) return std::unexpected(IoError{errno});
    missing.push_back(at);
    // The parent of / is / itself, so the climb has to end here.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is tolerated: another thread or process may have made the folder since the check.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(IoError{errno});
  }
  return {};
}

}  // namespace zonte
