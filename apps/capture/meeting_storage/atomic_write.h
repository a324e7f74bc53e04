#pragma once
// A small file replaced in one step: written to "{name}.tmp" beside it, then renamed over it, so
// a reader sees the old file or the new one, never half of one.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::meeting_storage {

// The error is the system's text. A failed write leaves the old file as it was.
std::expected<void, std::string> replace_file(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view text);

// What storage sync reads of a folder someone else may have filled: the sync record and the
// settings file are a few KB, meeting.json as large as the index reads.
inline constexpr std::size_t kMaxRecordBytes = 1u << 20;
inline constexpr std::size_t kMaxMeetingJsonBytes = 4u << 20;

// The whole file as text, or nothing when it cannot be read (a link at the name, a FIFO, a
// device, more than max_bytes) or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t max_bytes);

bool is_valid_utf8(std::string_view text);

}  // namespace zonte::meeting_storage
