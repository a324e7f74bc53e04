#pragma once
// A small file replaced in one step: written to "{name}.tmp" beside it, then renamed over it, so
// a reader sees the old file or the new one, never half of one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::meeting_storage {

// The error is the system's text. A failed write leaves the old file as it was.
std::expected<void, std::string> replace_file(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view text);

// The whole file as text, or nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view text);

}  // namespace zonte::meeting_storage
