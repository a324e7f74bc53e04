#pragma once
// Reading the request wire: line framing with its size cut-off, and the strict JSON reading of
// one line (valid UTF-8, exactly one value, nesting below 128 levels).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zonte::index {

inline constexpr std::size_t max_request_bytes = 65536;
// A line buffer stops growing here; the rest of the line is read and dropped.
inline constexpr std::size_t line_buffer_cap = 65538;
inline constexpr int max_json_depth = 127;

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), chunk_(64 * 1024) {}

  enum class Kind { line, too_large, end };
  // The next line without its line feed and one trailing carriage return. A read error counts
  // as the end of input.
  Kind next(std::string& line);

 private:
  bool fill();
  int fd_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
};

bool valid_utf8(std::string_view bytes);
// Nesting depth of arrays and objects outside strings (an upper bound for invalid JSON).
bool depth_within(std::string_view text, int max_depth);
// True for a line that holds only space, tab, line feed, form feed or carriage return.
bool blank_line(std::string_view line);

// The one JSON value of `line`, or nullopt (the line answers "parse_error").
std::optional<nlohmann::json> parse_line(std::string_view line);

}  // namespace zonte::index
