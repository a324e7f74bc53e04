/*
 * Reads one meeting folder into a record, the contents of its text files and the passages cut from
 * them. read_meeting_folder settles the record first: from "meeting.json" when it is understood,
 * else from the previous record or the folder itself, and from the folder alone when there is just
 * a "transcript.txt". It then reads the recognised files in name order and cuts each into
 * passages, using the visual kinds gathered from the JSON. Title texts collected along the way
 * form the first passage, which is therefore built last.
 */
#include "index/folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "index/folder_text.h"
#include "index/unicode_text.h"

namespace zonte::index {
namespace {

using nlohmann::json;

// Nesting deeper than this makes "meeting.json" not understood.
constexpr int kMaxJsonDepth = 128;

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Milliseconds of the folder's own modification time; 0 when unknown or before 1970.
std::int64_t folder_modified_ms(const FolderHandle& folder) {
  struct stat info {};
  if (::fstat(folder.fd(), &info) != 0 || info.st_mtim.tv_sec < 0) return 0;
  // 12 s and 345,678,901 ns give 12345; the rest of the nanoseconds is cut off.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// A time in the folder's name wins over the modification time, which moves whenever an entry is
// added or removed.
MeetingDate date_from_folder(const FolderHandle& folder, const FolderName& name) {
  if (name.local_time) return MeetingDate::folder(*name.local_time);
  return MeetingDate::modified(folder_modified_ms(folder));
}

// "weekly-sync" becomes "weekly sync"; an empty slug gives an empty title.
std::string slug_title(const std::string& slug) {
  std::string title = slug;
  std::replace(title.begin(), title.end(), '-', ' ');
  return title;
}

// True when the bytes nest arrays/objects deeper than the limit (strings are skipped).
bool nests_too_deep(std::string_view bytes) {
  // Works on the raw bytes before any tree is built. Brackets inside strings do not count, and the
  // escape flag keeps \" from ending a string too early.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : bytes) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 128th open level is already refused, so 127 levels are the most that pass.
      if (++depth >= kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The object of "meeting.json", or none when it is not understood.
std::optional<json> parse_meeting_json(const FilePrefix& file) {
  // A file cut at the limit is refused without trying to parse the part that was read.
  if (file.truncated) return std::nullopt;
  const std::string_view bytes = file.bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // JSON text carries no byte order mark
  if (nests_too_deep(bytes)) return std::nullopt;
  // The last argument turns exceptions off: malformed text comes back as a discarded value.
  json value = json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Gives nullptr for a value that is not an object, so callers can look into members of unexpected
// type without a check of their own. The pointer leads into `object` and lives no longer than it.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A string member, trimmed; absent when missing, of another type or empty after trimming.
std::optional<std::string> trimmed_string(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// An RFC 3339 time member; false when missing, of another type or not a valid time.
std::optional<std::int64_t> time_member(const json& object, std::string_view key) {
  const auto text = trimmed_string(object, key);
  if (!text) return std::nullopt;
  return parse_rfc3339_ms(*text);
}

// Whole seconds, rounded down: 90.7 gives 90. Negative numbers and NaN give no length, and values
// too large for the result are held at its maximum.
std::optional<std::int64_t> length_from_seconds(const json& seconds) {
  if (!seconds.is_number()) return std::nullopt;
  if (seconds.is_number_unsigned()) {
    const auto value = seconds.get<std::uint64_t>();
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
  }
  if (seconds.is_number_integer()) {
    const auto value = seconds.get<std::int64_t>();
    if (value < 0) return std::nullopt;
    return value;
  }
  const double value = seconds.get<double>();
  if (std::isnan(value) || value < 0) return std::nullopt;
  const double floored = std::floor(value);
  // As a double this constant is 2^63, the first value that does not fit, so the test has to come
  // before the cast.
  if (floored >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(floored);
}

// Gathers what must outlast the reading of the JSON: the record, the texts for the title passage,
// and a label for each visual's file name.
struct Built {
  MeetingRecord record;
  std::vector<std::string> title_texts;
  VisualKinds visual_kinds;
};

Built record_from_json(const FolderHandle& folder, const std::string& id, const json& object) {
  Built built;
  MeetingRecord& record = built.record;
  const FolderName name = parse_folder_name(id);
  const std::optional<std::string> source = trimmed_string(object, "source");
  const json* calendar = member(object, "calendarEvent");
  // Stands in for a missing calendar event, so the lookups below need no null check. It is a named
  // variable because `event` refers to it until the end of the function.
  const json no_calendar = json::object();
  const json& event = calendar != nullptr ? *calendar : no_calendar;

  const std::optional<std::int64_t> started = time_member(object, "startedAt");
  const std::optional<std::int64_t> ended = time_member(object, "endedAt");

  record.id = id;
  // The order of preference is "startedAt", then the time in the folder's name, then the folder's
  // modification time.
  record.date = started ? MeetingDate::meta(*started) : date_from_folder(folder, name);
  if (const json* seconds = member(object, "durationSeconds")) record.length_s = length_from_seconds(*seconds);
  // Used only when "durationSeconds" gave no length: a start at 10,000 ms and an end at 75,900 ms
  // give 65 s. An end before the start leaves the length unset.
  if (!record.length_s && started && ended && *ended >= *started) record.length_s = (*ended - *started) / 1000;
  record.kind = meeting_kind(folder, source == "file-upload");
  // Only a live meeting needs a valid "endedAt" to count as ended.
  record.ended = ended.has_value() || record.kind != MeetingKind::live;

  const json* visuals = member(object, "visuals");
  // An array is taken as the full list even when it is empty; photo files are counted only when
  // there is no array.
  if (visuals != nullptr && visuals->is_array()) {
    for (const json& visual : *visuals) {
      const std::optional<std::string> kind = trimmed_string(visual, "kind");
      // Any other kind, a missing one included, counts as a photo.
      const bool screenshot = kind == "screenshot";
      if (screenshot) {
        ++record.screenshots;
      } else {
        ++record.photos;
      }
      // When two visuals name the same file, the later one sets the label.
      if (auto file = trimmed_string(visual, "file")) {
        built.visual_kinds[*file] = screenshot ? "screenshot" : "photo";
      }
    }
  } else {
    // File names do not tell photos from screenshots, so all matches are counted as photos.
    record.photos = count_photo_files(folder);
    record.screenshots = 0;
  }

  const auto meeting_name = trimmed_string(object, "name");
  const auto event_title = trimmed_string(event, "title");
  record.title = meeting_name ? *meeting_name : event_title ? *event_title : slug_title(name.slug);
  record.account = is_regular(folder, "zonte-account.json");

  const json* participants = member(object, "participants");
  if (participants != nullptr && participants->is_string()) {
    const std::string& text = participants->get_ref<const std::string&>();
    std::size_t from = 0;
    // "Ann;Bo" gives "Ann" and "Bo". `from` may equal the size, so a text that ends in a
    // separator, or is empty, yields a last empty piece for add_person.
    while (from <= text.size()) {
      const std::size_t cut = text.find_first_of(",;\n\r", from);
      const std::size_t end = cut == std::string::npos ? text.size() : cut;
      add_person(record.people, std::string_view(text).substr(from, end - from), PersonRole::participant);
      if (cut == std::string::npos) break;
      from = cut + 1;
    }
  }
  if (const json* organizer = member(event, "organizer"); organizer != nullptr && organizer->is_string()) {
    add_person(record.people, organizer->get_ref<const std::string&>(), PersonRole::organizer);
  }
  if (const json* attendees = member(event, "attendees"); attendees != nullptr && attendees->is_array()) {
    for (const json& attendee : *attendees) {
      // The address is used only for an attendee without a usable name; one with neither is
      // skipped.
      if (auto who = trimmed_string(attendee, "name")) {
        add_person(record.people, *who, PersonRole::attendee);
      } else if (auto email = trimmed_string(attendee, "email")) {
        add_person(record.people, *email, PersonRole::attendee);
      }
    }
  }

  record.topic = trimmed_string(object, "topic");
  record.references = trimmed_string(object, "references");
  const json* dual = member(object, "dual");
  record.dual = dual != nullptr && dual->is_boolean() && dual->get<bool>();
  record.meta_ok = true;

  // Absent values are skipped. The event title goes in even when the meeting's own name was chosen
  // as the title, and the participants go in as one unsplit text.
  for (const auto& text : {meeting_name, record.topic, trimmed_string(object, "participants"), record.references,
                           event_title}) {
    if (text) built.title_texts.push_back(*text);
  }
  return built;
}

}  // namespace

// Accepts "photo_12.jpg". Refuses "photo_.jpg" (no digits), "photo_12." (no ending) and
// "photo_1.tar.gz" (a second dot).
bool is_photo_name(std::string_view name) {
  if (!name.starts_with("photo_")) return false;
  name.remove_prefix(6);
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (!ascii_alnum(name[i])) return false;
  }
  return true;
}

// A folder that cannot be listed counts as having no photos, not as an error.
std::uint32_t count_photo_files(const FolderHandle& folder) {
  const auto names = list_names(folder);
  if (!names) return 0;
  std::uint32_t count = 0;
  for (const std::string& name : *names) {
    // The name is tested first, so only matching entries cost a system call.
    if (is_photo_name(name) && is_valid_utf8(name) && is_regular(folder, name)) ++count;
  }
  return count;
}

// The upload flag wins over an "import.json" in the same folder.
MeetingKind meeting_kind(const FolderHandle& folder, bool is_upload) {
  if (is_upload) return MeetingKind::upload;
  if (is_regular(folder, "import.json")) return MeetingKind::link;
  return MeetingKind::live;
}

// Never gives an upload, as that is known only from the JSON's "source". For the same reason a
// live meeting recorded here stays not ended.
MeetingRecord folder_only_record(const FolderHandle& folder, const std::string& id, bool meta_ok) {
  const FolderName name = parse_folder_name(id);
  MeetingRecord record;
  record.id = id;
  record.title = slug_title(name.slug);
  record.date = date_from_folder(folder, name);
  record.kind = meeting_kind(folder, false);
  record.ended = record.kind == MeetingKind::link;
  record.account = is_regular(folder, "zonte-account.json");
  record.photos = count_photo_files(folder);
  record.screenshots = 0;
  record.meta_ok = meta_ok;
  record.dual = false;
  return record;
}

// One unreadable file fails the whole read, so a caller never gets a meeting with some of its
// texts left out by an error. `previous` is used only when "meeting.json" is there but not
// understood.
FolderRead read_meeting_folder(const std::string& folder_path, const std::string& id,
                               const std::optional<MeetingRecord>& previous, std::uint64_t text_limit) {
  auto opened = open_folder(folder_path, false);
  if (!opened) return FolderReadError{opened.error()};
  const FolderHandle& folder = *opened;

  Built built;
  if (is_regular(folder, "meeting.json")) {
    auto file = read_file_prefix(folder, "meeting.json", kMeetingJsonLimit);
    if (!file) return FolderReadError{file.error()};
    const std::optional<json> object = parse_meeting_json(*file);
    if (!object) {
      // The last known record is kept and marked with meta_ok = false. The visual kinds stay empty
      // here, so the passages below are cut without them.
      if (previous) {
        built.record = *previous;
        built.record.meta_ok = false;
        built.title_texts.push_back(previous->title);
        if (previous->topic) built.title_texts.push_back(*previous->topic);
        if (previous->references) built.title_texts.push_back(*previous->references);
      } else {
        built.record = folder_only_record(folder, id, false);
      }
    } else {
      if (trimmed_string(*object, "source") == "ask") return NotAMeeting{};
      built = record_from_json(folder, id, *object);
    }
  } else if (is_regular(folder, "transcript.txt")) {
    built.record = folder_only_record(folder, id, true);
  } else {
    return NotAMeeting{};
  }

  auto names = list_names(folder);
  if (!names) return FolderReadError{names.error()};
  struct Kept {
    std::string name;
    FileKind kind;
  };
  std::vector<Kept> kept;
  for (std::string& name : *names) {
    if (!is_valid_utf8(name)) continue;
    auto kind = file_kind(name);
    if (!kind || !is_regular(folder, name)) continue;
    kept.push_back(Kept{std::move(name), std::move(*kind)});
  }
  // Listing order is up to the file system; sorting gives the same files the same passage order on
  // every read.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.name < b.name; });

  MeetingRead read;
  std::vector<Passage> file_passages;
  for (Kept& entry : kept) {
    auto file = read_file_prefix(folder, entry.name, text_limit);
    if (!file) return FolderReadError{file.error()};
    std::string_view bytes = file->bytes;
    // Keeps whole lines only: "a\nb" becomes "a\n", and a text without a line feed becomes empty.
    // This drops a last line that is still being written or was cut by the limit, and with it any
    // split UTF-8 character.
    const std::size_t last_feed = bytes.rfind('\n');
    bytes = last_feed == std::string_view::npos ? std::string_view() : bytes.substr(0, last_feed + 1);
    // The size and time are those of the whole file, though the text may be shorter.
    FolderFile folder_file{entry.name, utf8_lossy(bytes), file->size, file->mtime_ns};
    auto passages =
        cut_passages(entry.name, entry.kind.source, entry.kind.lang, folder_file.text, built.visual_kinds);
    std::move(passages.begin(), passages.end(), std::back_inserter(file_passages));
    if (entry.name == "transcript.txt") {
      for (std::string& value : read_transcript_head(folder_file.text)) built.title_texts.push_back(std::move(value));
    }
    read.files.push_back(std::move(folder_file));
  }
  built.title_texts.push_back(parse_folder_name(id).slug);

  read.passages.reserve(file_passages.size() + 1);
  // Must wait until the loop has added the transcript's head values, yet comes first in the
  // result; hence the separate list of file passages.
  read.passages.push_back(title_passage(built.title_texts));
  std::move(file_passages.begin(), file_passages.end(), std::back_inserter(read.passages));
  read.record = std::move(built.record);
  return read;
}

}  // namespace zonte::index
