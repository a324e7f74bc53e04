/*
 * Wraps the POSIX calls that open a folder, list it, and examine or read its entries. open_folder
 * returns a handle that owns one descriptor, and the other functions resolve names against it, so
 * they stay in the same folder even if its path is renamed or replaced. Failures come back as
 * error codes, or as `unreadable` from entry_type.
 */
#include "index/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zonte::index {
namespace {

// Call this before ::close or ::closedir, which may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    // The folder held so far is closed first; the source is then set to -1 so that its destructor
    // does not close the descriptor taken over here.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FolderHandle, std::error_code> open_folder(const std::string& path, bool follow_last) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // This covers only the last component; links earlier in the path are still followed.
  if (!follow_last) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(last_error());
  return FolderHandle(fd);
}

EntryType entry_type(const FolderHandle& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::unreadable;
  if (S_ISREG(info.st_mode)) return EntryType::regular;
  if (S_ISDIR(info.st_mode)) return EntryType::directory;
  if (S_ISLNK(info.st_mode)) return EntryType::link;
  return EntryType::other;
}

std::expected<std::vector<std::string>, std::error_code> list_names(const FolderHandle& folder) {
  // A listing of its own, so that the handle stays usable and starts from the first entry.
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // On success the stream owns the descriptor and ::closedir closes it; on failure it must be
  // closed here.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  while (true) {
    // ::readdir returns null both at the end and on an error; only a cleared errno tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

std::int64_t mtime_ns(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::expected<FilePrefix, std::error_code> read_file_prefix(const FolderHandle& folder, const std::string& name,
                                                            std::uint64_t limit) {
  // O_NONBLOCK: opening a FIFO that was swapped in after the type check must not wait for a writer.
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // Checked on the open descriptor, since the entry may have been replaced after an earlier look
  // at its name.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  FilePrefix out;
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.mtime_ns = mtime_ns(info);
  // The size may grow while the page appends; read what is there up to the limit.
  const std::uint64_t wanted = std::min<std::uint64_t>(limit, out.size);
  out.bytes.resize(static_cast<std::size_t>(wanted));
  std::size_t have = 0;
  while (true) {
    // A full buffer must grow before the next read, because a read of zero bytes returns 0 and
    // would look like the end of the file. With 100 bytes and a limit of 1000 it grows to 1000,
    // and the next read finds the end.
    if (have == out.bytes.size()) {
      if (have >= limit) break;
      // The file grew since fstat: keep reading in steps, never past the limit.
      out.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, have + 65536)));
    }
    const ssize_t got = ::read(fd, out.bytes.data() + have, out.bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      const std::error_code error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.bytes.resize(have);
  if (have >= limit) {
    // One more byte tells a file of exactly `limit` bytes from a longer one.
    char probe = 0;
    out.truncated = ::read(fd, &probe, 1) > 0 || out.size > limit;
  }
  ::close(fd);
  return out;
}

}  // namespace zonte::index
