/*
 * Resolves paths inside one root folder by first opening the root and then handing the rest of the
 * path to the kernel relative to that handle. Opening, folder making and renaming share the same
 * pieces: a root handle, a beneath-only open, and a parent handle paired with a final name.
 * Handles close themselves when they leave scope, and errors come back as the errno of the failing
 * call or EINVAL for an unusable name.
 */
#include "apps/capture/lib/scoped_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zonte::capture {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then store its stale number
  // again, to be closed a second time later.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::expected<UniqueFd, int> openat2_beneath(int dir, const std::filesystem::path& relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 rejects a non-zero mode with EINVAL when nothing is to be created, so the default 0644
  // must be dropped for plain opens.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // An empty path would fail with ENOENT; "." opens the starting folder itself. parent_of relies
  // on this: for "notes.txt" the parent path is empty and the root becomes the parent.
  const std::string name = relative.empty() ? std::string(".") : relative.string();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN means a concurrent rename or mount kept the kernel from proving the lookup stayed
    // beneath the folder, so the lookup is repeated.
    if (errno == EINTR || errno == EAGAIN) continue;
    return std::unexpected(errno);
  }
}

std::expected<UniqueFd, int> open_root(const ScopedPath& path) {
  const int fd = ::open(path.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// The final name must be an entry of its folder, never "." or "..".
bool plain_name(const std::filesystem::path& name) {
  return !name.empty() && name != "." && name != "..";
}

// The parent folder of a path below the root, and the path's own name.
std::expected<std::pair<UniqueFd, std::string>, int> parent_of(const ScopedPath& path) {
  // Also turns away the root itself and a path with a trailing slash, since both have an empty
  // filename.
  if (!plain_name(path.relative.filename())) return std::unexpected(EINVAL);
  auto root = open_root(path);
  if (!root) return std::unexpected(root.error());
  auto parent = openat2_beneath(root->get(), path.relative.parent_path(), O_PATH | O_DIRECTORY, 0);
  if (!parent) return std::unexpected(parent.error());
  return std::pair{std::move(*parent), path.relative.filename().string()};
}

}  // namespace

bool is_scope_escape(int error) { return error == ELOOP || error == EXDEV; }

std::expected<UniqueFd, int> open_beneath(const ScopedPath& path, int flags, mode_t mode) {
  auto root = open_root(path);
  if (!root) return std::unexpected(root.error());
  return openat2_beneath(root->get(), path.relative, flags, mode);
}

std::expected<void, int> make_dir_beneath(const ScopedPath& path, bool recursive) {
  if (path.relative.empty()) {
    // The root itself: made by its plain path (it lies in the user's own Documents folder).
    if (::mkdir(path.root.c_str(), 0755) == 0) return {};
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    if (error == EEXIST && recursive) {
      struct stat st {};
      if (::stat(path.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    }
    if (error == ENOENT && recursive) {
      std::error_code made;
      std::filesystem::create_directories(path.root, made);
      if (!made) return {};
      return std::unexpected(made.value());
    }
    return std::unexpected(error);
  }
  if (!recursive) {
    auto parent = parent_of(path);
    if (!parent) return std::unexpected(parent.error());
    if (::mkdirat(parent->first.get(), parent->second.c_str(), 0755) != 0) return std::unexpected(errno);
    return {};
  }
  // The empty relative path takes the branch above, so this recursion is one level deep.
  if (auto root = make_dir_beneath(ScopedPath{path.root, {}}, true); !root) return root;
  auto current = open_root(path);
  if (!current) return std::unexpected(current.error());
  UniqueFd dir = std::move(*current);
  // Walks down one handle at a time. For "a/b" with only "a" present, "a" is opened, "b" gives
  // ENOENT, is made inside the handle of "a" and opened in turn.
  for (const auto& part : path.relative) {
    if (!plain_name(part)) return std::unexpected(EINVAL);
    auto next = openat2_beneath(dir.get(), part, O_PATH | O_DIRECTORY, 0);
    if (!next && next.error() == ENOENT) {
      // EEXIST is accepted because someone else may have made the entry since the open failed; the
      // second open then decides whether it is a usable folder.
      if (::mkdirat(dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(errno);
      next = openat2_beneath(dir.get(), part, O_PATH | O_DIRECTORY, 0);
    }
    if (!next) return std::unexpected(next.error());
    dir = std::move(*next);
  }
  return {};
}

std::expected<void, int> rename_beneath(const ScopedPath& from, const ScopedPath& to) {
  auto source = parent_of(from);
  if (!source) return std::unexpected(source.error());
  auto target = parent_of(to);
  if (!target) return std::unexpected(target.error());
  if (::renameat(source->first.get(), source->second.c_str(), target->first.get(), target->second.c_str()) != 0) {
    return std::unexpected(errno);
  }
  return {};
}

}  // namespace zonte::capture
