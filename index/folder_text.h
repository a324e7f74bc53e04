#pragma once
// Pure readers of meeting-folder texts: folder names, RFC 3339 times, transcript headers, people.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/meeting_record.h"

namespace zonte::index {

struct FolderName {
  std::string slug;
  std::optional<std::string> local_time;  // "YYYY-MM-DD HH:MM:SS"
};

FolderName parse_folder_name(std::string_view name);

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Values of the transcript's leading "#" header lines.
std::vector<std::string> read_transcript_head(std::string_view text);

// Appends a person unless the trimmed text is empty or its key is already present.
void add_person(std::vector<Person>& people, std::string_view text, PersonRole role);

}  // namespace zonte::index
