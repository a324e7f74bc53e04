#pragma once
// "storage-sync.json", the sync record of one meeting folder: which files went to the container
// with which MD5 and when, and the digest of the entries as they stood when the record itself was
// last uploaded. Also the two fields of the page's "meeting.json" that storage sync reads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::meeting_storage {

inline constexpr std::string_view kRecordFile = "storage-sync.json";
inline constexpr std::string_view kRecorderTag = "zonte-open";

struct Uploaded {
  std::string md5_b64;
  std::string uploaded_at;  // RFC 3339, whole seconds, Z
  bool operator==(const Uploaded&) const = default;
};

struct Marker {
  std::map<std::string, Uploaded> files;  // std::string orders by bytes
  std::optional<std::string> sent;
  bool operator==(const Marker&) const = default;
};

// A missing, unreadable or invalid record reads as the empty record.
Marker read_marker(const std::filesystem::path& folder);
// Written beside it as "storage-sync.json.tmp", then renamed over it.
std::expected<void, std::string> write_marker(const std::filesystem::path& folder, const Marker& marker);
std::string marker_text(const Marker& marker);
std::string marker_digest(const Marker& marker);
bool marker_needs_sending(const Marker& marker);

struct MeetingJson {
  std::string text;
  std::int64_t modified = 0;  // seconds since 1970
};
// "meeting.json" when it is a regular file (not a link) that reads as UTF-8.
std::optional<MeetingJson> read_meeting_json(const std::filesystem::path& folder);
bool recorded_by_matches(std::string_view meeting_json, std::string_view tag);
std::int64_t meeting_started_at(std::string_view meeting_json, std::int64_t fallback);

// RFC 3339 date-time (Z or an offset, optional fraction) as seconds since 1970; the fraction is dropped.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);
// 2024-05-01T08:00:00Z
std::string rfc3339_utc(std::int64_t seconds);

}  // namespace zonte::meeting_storage
