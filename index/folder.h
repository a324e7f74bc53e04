#pragma once
// Turns one meeting folder into what the index stores about it.
#include <cstdint>
#include <optional>
#include <string>

#include "index/folder_files.h"
#include "index/meeting_record.h"

namespace zonte::index {

// "meeting.json" larger than this is treated as not understood rather than read into memory.
inline constexpr std::uint64_t kMeetingJsonLimit = 4 * 1024 * 1024;

FolderRead read_meeting_folder(const std::string& folder_path, const std::string& id,
                               const std::optional<MeetingRecord>& previous, std::uint64_t text_limit);

// Photo and screenshot files ("photo_<digits>.<letters or digits>") that are regular files.
std::uint32_t count_photo_files(const FolderHandle& folder);
bool is_photo_name(std::string_view name);

MeetingKind meeting_kind(const FolderHandle& folder, bool is_upload);

MeetingRecord folder_only_record(const FolderHandle& folder, const std::string& id, bool meta_ok);

}  // namespace zonte::index
