#pragma once
// Reading a meeting folder's entries without following links and without ever blocking:
// a FIFO or socket named like a meeting file is never opened for reading, and a link
// named like one is judged as a link.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zonte::index {

class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class EntryType { regular, directory, link, other, unreadable };

// Opens a folder; a link as the last component is refused unless `follow_last` is true.
std::expected<FolderHandle, std::error_code> open_folder(const std::string& path, bool follow_last);

// The entry's own type (lstat); a name that cannot be examined is `unreadable`.
EntryType entry_type(const FolderHandle& folder, const std::string& name);
inline bool is_regular(const FolderHandle& folder, const std::string& name) {
  return entry_type(folder, name) == EntryType::regular;
}

// Names in the folder except "." and "..", in listing order. An error while listing fails.
std::expected<std::vector<std::string>, std::error_code> list_names(const FolderHandle& folder);

// Nanoseconds since 1970 of a stat's modification time; 0 before 1970.
std::int64_t mtime_ns(const struct stat& info);

struct FilePrefix {
  std::string bytes;       // at most the limit asked for
  std::uint64_t size = 0;  // the whole file's size
  std::int64_t mtime_ns = 0;
  bool truncated = false;  // the file held more than the limit
};

// Reads a regular file of the folder from its start, up to `limit` bytes. Anything that is
// not a regular file when opened (a link, FIFO, socket, device, folder) is an error.
std::expected<FilePrefix, std::error_code> read_file_prefix(const FolderHandle& folder, const std::string& name,
                                                            std::uint64_t limit);

}  // namespace zonte::index
