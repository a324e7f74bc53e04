#pragma once
// One meeting folder as the folder reader makes it and as the stored rows give it back.
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "index/passages.h"

namespace zonte::index {

enum class MeetingKind { live, upload, link };
enum class PersonRole { participant, organizer, attendee };

// Where the meeting's time came from: "startedAt" (meta), the folder name (folder: a local
// "YYYY-MM-DD HH:MM:SS" text, converted when the row is written) or the folder's mtime (modified).
struct MeetingDate {
  enum class Source { meta, folder, modified };
  Source source = Source::modified;
  std::int64_t ms = 0;     // meta, modified
  std::string local_text;  // folder

  static MeetingDate meta(std::int64_t ms) { return {Source::meta, ms, {}}; }
  static MeetingDate folder(std::string text) { return {Source::folder, 0, std::move(text)}; }
  static MeetingDate modified(std::int64_t ms) { return {Source::modified, ms, {}}; }
  bool operator==(const MeetingDate&) const = default;
};

struct Person {
  std::string name;
  std::string key;  // full lower-case form of the name, unique within a meeting
  PersonRole role = PersonRole::participant;
  bool operator==(const Person&) const = default;
};

struct MeetingRecord {
  std::string id;
  std::string title;
  MeetingDate date;
  std::optional<std::int64_t> length_s;
  bool ended = false;
  MeetingKind kind = MeetingKind::live;
  bool account = false;
  std::uint32_t photos = 0;
  std::uint32_t screenshots = 0;
  bool meta_ok = true;
  std::optional<std::string> topic;
  std::optional<std::string> references;
  bool dual = false;
  std::vector<Person> people;
  bool operator==(const MeetingRecord&) const = default;
};

struct FolderFile {
  std::string name;
  std::string text;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

struct MeetingRead {
  MeetingRecord record;
  std::vector<Passage> passages;
  std::vector<FolderFile> files;
};
struct NotAMeeting {};
struct FolderReadError {
  std::error_code error;
};
using FolderRead = std::variant<MeetingRead, NotAMeeting, FolderReadError>;

std::string_view kind_word(MeetingKind kind);
std::string_view role_word(PersonRole role);
std::string_view date_source_word(MeetingDate::Source source);

}  // namespace zonte::index
