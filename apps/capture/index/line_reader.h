#pragma once
// Reading the child's streams line by line with a bound on what one line may hold, so a child
// that writes an endless line can never make us hold more than the limit.

#include "platform/core/fs_error.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::index {

struct BoundedLine {
  std::string bytes;            // at most `limit` bytes; the line feed is not kept, a CR before it is
  bool too_long = false;        // more than `limit` bytes were on the line (the rest was consumed)
  bool ended_by_line_feed = false;
};

// A buffered reader over one file descriptor that it does not own.
class LineReader {
 public:
  explicit LineReader(int fd, std::size_t buffer_bytes = 8192);

  // The next line; nothing at the end of the stream (when no byte of a new line was read).
  // A read error drops what was collected of the line.
  std::expected<std::optional<BoundedLine>, IoError> read_bounded_line(std::size_t limit);

 private:
  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
};

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zonte::index
