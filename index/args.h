#pragma once
// The command line: "--events <folder> --index <folder>/meetings.sqlite", pairs in either order.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace zonte::index {

inline constexpr std::string_view usage_line =
    "zonte-index: usage: zonte-index --events <folder> --index <folder>/<index file>\n";

struct Args {
  std::filesystem::path events;
  std::filesystem::path index;  // without a trailing "/"
};

// The arguments without the program name; nullopt when the line is refused.
std::optional<Args> parse_args(std::span<const std::string_view> argv);

}  // namespace zonte::index
