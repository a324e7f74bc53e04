#pragma once
// Files of one scope root (Documents/Zonte), reached only beneath a handle of that folder held for
// the operation: every path is resolved from it with openat2(RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS), and folders are made and entries renamed relative to handles of their
// parent folders (mkdirat, renameat). A folder swapped for a symbolic link between the scope check
// and the use cannot lead a write out of the tree: the kernel refuses the link while resolving.
// Failures are errno values; ELOOP (a link on the way) and EXDEV (a way out) mean "not allowed".

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <utility>

namespace zonte::capture {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// A path of the scope: the root as configured and the part below it (lexically normal, no "..";
// empty for the root itself).
struct ScopedPath {
  std::filesystem::path root;
  std::filesystem::path relative;
};

// Opens the path with `flags` (O_CREAT takes `mode`); never follows a symbolic link below the root.
std::expected<UniqueFd, int> open_beneath(const ScopedPath& path, int flags, mode_t mode = 0644);

// Makes the folder (and with `recursive` every missing folder above it, the root included). An
// existing folder is EEXIST unless `recursive`.
std::expected<void, int> make_dir_beneath(const ScopedPath& path, bool recursive);

// Renames within the tree; neither side may be the root.
std::expected<void, int> rename_beneath(const ScopedPath& from, const ScopedPath& to);

// True when errno-value `error` means the path left the tree or met a link on the way.
bool is_scope_escape(int error);

}  // namespace zonte::capture
