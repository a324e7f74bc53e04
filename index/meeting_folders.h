#pragma once
// The meetings folder as the scan sees it: which folders are meetings, where they really lie,
// and a fingerprint of the files the index reads from each.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zonte::index {

enum class UnreadableReason { missing, denied, other };
std::string_view reason_word(UnreadableReason reason);
UnreadableReason unreadable_reason(const std::error_code& error);

bool valid_meeting_id(std::string_view name);

// Meeting ids in byte order; fails only when the meetings folder itself cannot be listed.
std::expected<std::vector<std::string>, std::error_code> list_meeting_folders(const std::filesystem::path& events);

struct ListedFolder {
  std::string id;
  std::string path;  // canonical, as meeting_folder_path gives it
};
// The same listing with each folder's canonical path, which the listing has resolved anyway.
std::expected<std::vector<ListedFolder>, std::error_code> list_meeting_folder_paths(
    const std::filesystem::path& events);

// The canonical path of the meeting folder `id` directly inside `events`, or none.
std::optional<std::string> meeting_folder_path(const std::filesystem::path& events, const std::string& id);

// SHA-256 over "name\tsize\tmtime_ns" lines of the files that the index reads.
std::expected<std::string, std::error_code> meeting_fingerprint(const std::string& folder_path);

}  // namespace zonte::index
