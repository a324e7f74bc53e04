#pragma once
// Crash-safe replacement of a file: the whole content goes to a temporary file in the same
// folder (mode 0600 unless told otherwise), is flushed to disk, and is renamed over the target
// while still open; then the folder itself is flushed. Readers see the old or the new file,
// never a mix. On failure the temporary file is removed and the target keeps its old content.

#include "platform/core/fs_error.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zonte {

enum class WriteStep { open, write, flush, rename };

struct AtomicWriteError {
  WriteStep step;
  IoError error;
};

struct AtomicWriteOptions {
  // The temporary file's name inside the target's folder; empty means target name + ".tmp".
  std::string temp_name;
  mode_t mode = 0600;
  // A random part goes into the temporary name (before its ".tmp") and the file is created
  // exclusively (O_EXCL): writers of one target running at once never share, truncate or rename
  // each other's temporary file.
  bool unique_temp = false;
};

std::expected<void, AtomicWriteError> atomic_write(const std::filesystem::path& target,
                                                   std::string_view content,
                                                   const AtomicWriteOptions& options = {});

// The temporary names the stored files use.
std::string hidden_temp_name(std::string_view file_name);          // ".ai.json.tmp"

// Reads a whole regular file: the one reader of every file a meeting folder, a setup folder or a
// page can name. A symbolic link at the name is refused (ELOOP), a FIFO or device (EINVAL)
// instead of blocking, a file larger than max_bytes (EFBIG) before it is read.
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path,
                                                    size_t max_bytes = 64u << 20);

// The same checks and cap for a file already opened (with O_NONBLOCK) by a reader that resolves
// names its own way, such as beneath a scope's folder.
std::expected<std::string, IoError> read_open_file(int fd, size_t max_bytes);

}  // namespace zonte
