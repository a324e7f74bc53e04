#include "apps/capture/shell/update_install.h"

#include "apps/capture/index/index_state.h"
#include "platform/core/atomic_write.h"
#include "platform/core/child_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace zonte::shell {

namespace {

InstallFailure os_failure(int error_number, const std::string& what) {
  return {error_number, what + ": " + std::strerror(error_number)};
}

// Removes the staging folder whatever happens.
struct Staging {
  std::filesystem::path path;
  ~Staging() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Runs tar with a fixed, minimal environment (the user's own, TAR_OPTIONS above all, must not
// change what it does); its output and its error text, or a failure.
std::expected<std::string, InstallFailure> run_tar(const std::vector<std::string>& args) {
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  auto child = ChildProcess::spawn_with_environment("/bin/tar", args, environment);
  if (!child) return std::unexpected(InstallFailure{0, "cannot run tar to unpack the update"});
  child->take_stdin();
  // Standard output first (the listing can be long), then the errors; tar writes little there.
  auto read_all = [](auto pipe, std::size_t limit) {
    std::string text;
    if (!pipe) return text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipe->get(), buffer, sizeof buffer);
      if (n > 0 && text.size() < limit) text.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    return text;
  };
  std::string output = read_all(child->take_stdout(), std::size_t{16} << 20);
  std::string errors = read_all(child->take_stderr(), 4096);
  for (;;) {
    auto status = child->try_wait();
    if (!status) return std::unexpected(InstallFailure{0, "lost the unpacking tar"});
    if (*status) {
      if (**status == 0) return output;
      while (!errors.empty() && errors.back() == '\n') errors.pop_back();
      return std::unexpected(InstallFailure{0, "the update package could not be unpacked: " + errors});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

InstallFailure not_plain(std::string_view what) {
  return InstallFailure{0, "the update package holds an entry that is not a file or a folder: " + std::string(what)};
}

// Only regular files and folders may come out of a package: the listing is checked before
// anything is unpacked, and what was unpacked is checked again (links, devices and pipes refused)
// and given plain modes (no set-id or sticky bits, no write for others).
std::expected<void, InstallFailure> check_unpacked(const std::filesystem::path& into) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(into, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected(os_failure(errno, "cannot read the unpacked update"));
    const bool plain = S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1);
    if (!plain) return std::unexpected(not_plain(it->path().lexically_relative(into).string()));
    const mode_t mode = S_ISDIR(st.st_mode) ? 0755 : ((st.st_mode & 0111) != 0 ? 0755 : 0644);
    if (::chmod(it->path().c_str(), mode) != 0) return std::unexpected(os_failure(errno, "cannot unpack the update"));
  }
  if (ec) return std::unexpected(os_failure(ec.value(), "cannot read the unpacked update"));
  return {};
}

std::expected<void, InstallFailure> unpack(const std::filesystem::path& tarball, const std::filesystem::path& into) {
  // One line per entry, its type first; names are escaped, so a name cannot start a line.
  auto listing = run_tar({"--list", "--verbose", "--gzip", "--quoting-style=escape", "--file", tarball.string()});
  if (!listing) return std::unexpected(listing.error());
  std::size_t at = 0;
  while (at < listing->size()) {
    const std::size_t end = std::min(listing->find('\n', at), listing->size());
    const std::string_view line = std::string_view(*listing).substr(at, end - at);
    if (!line.empty() && line.front() != '-' && line.front() != 'd') return std::unexpected(not_plain(line));
    at = end + 1;
  }
  auto unpacked = run_tar({"--extract", "--gzip", "--no-same-owner", "--no-same-permissions", "--no-overwrite-dir",
                           "--file", tarball.string(), "--directory", into.string()});
  if (!unpacked) return std::unexpected(unpacked.error());
  return check_unpacked(into);
}

}  // namespace

InstallErrorKind install_error_kind(const InstallFailure& failure) {
  switch (failure.error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EXDEV:
      return InstallErrorKind::not_writable;
    default:
      return InstallErrorKind::other;
  }
}

std::expected<void, InstallFailure> install_package(const std::filesystem::path& program_dir,
                                                    std::string_view program_name, std::string_view package,
                                                    std::stop_token stop) {
  // Beside the program, so that every rename stays on one file system.
  std::string pattern = (program_dir / ".zonte-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_failure(errno, "cannot stage the update"));
  Staging staging{pattern};
  const std::filesystem::path fresh = staging.path / "new";
  const std::filesystem::path old = staging.path / "old";
  if (::mkdir(fresh.c_str(), 0700) != 0 || ::mkdir(old.c_str(), 0700) != 0) {
    return std::unexpected(os_failure(errno, "cannot stage the update"));
  }
  const std::filesystem::path tarball = staging.path / "package.tar.gz";
  if (auto written = atomic_write(tarball, package); !written) {
    return std::unexpected(os_failure(written.error().error.code, "cannot stage the update"));
  }
  if (auto unpacked = unpack(tarball, fresh); !unpacked) return unpacked;

  struct stat st {};
  if (::lstat((fresh / program_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(InstallFailure{0, "the update package does not hold " + std::string(program_name)});
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fresh, ec)) names.push_back(entry.path().filename());
  if (ec) return std::unexpected(os_failure(ec.value(), "cannot read the unpacked update"));

  if (stop.stop_requested()) return std::unexpected(InstallFailure{0, std::string(kInstallStopped)});
  // Each entry: the old one aside, the new one in. On a failure every step is undone.
  struct Step {
    std::string name;
    bool had_old = false;
    bool moved_in = false;
  };
  std::vector<Step> done;
  auto undo = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (it->moved_in) ::rename((program_dir / it->name).c_str(), (fresh / it->name).c_str());
      if (it->had_old) ::rename((old / it->name).c_str(), (program_dir / it->name).c_str());
    }
  };
  for (const std::string& name : names) {
    Step step{name};
    const std::filesystem::path target = program_dir / name;
    if (::lstat(target.c_str(), &st) == 0) {
      if (::rename(target.c_str(), (old / name).c_str()) != 0) {
        const int error = errno;
        undo();
        return std::unexpected(os_failure(error, "cannot replace " + name));
      }
      step.had_old = true;
    }
    done.push_back(step);
    if (::rename((fresh / name).c_str(), target.c_str()) != 0) {
      const int error = errno;
      undo();
      return std::unexpected(os_failure(error, "cannot install " + name));
    }
    done.back().moved_in = true;
  }
  if (int fd = ::open(program_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
}

std::expected<void, InstallFailure> install_update_paused(App& app, const PackageInstaller& install,
                                                          std::string_view package) {
  std::shared_ptr<index::IndexClient> client;
  if (auto* cell = app.states().try_get<index::IndexState>()) client = cell->get();
  if (!client) return install(package);
  const index::ServiceStatus before = client->pause_for_install();
  auto installed = install(package);
  // At exit the index program stays stopped: nothing may start it again under the ending App.
  if (!installed && !app.blocking().stop_token().stop_requested()) client->resume_after_failed_install(before);
  return installed;
}

}  // namespace zonte::shell
