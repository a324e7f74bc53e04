/*
 * Keeps the record of a folder's uploads on disk and tells whether the record itself must be sent
 * again. Reading runs from a size-capped UTF-8 read through parse_record, which also spots
 * repeated names, to marker_from, which takes the whole record or none of it. Writing builds the
 * text first and then replaces the file. The digest hashes the entries without "sent", so storing
 * it does not change it. The meeting.json fields go through a plain parse and a hand-written date
 * reader.
 */
#include "meeting_storage/sync_record.h"

#include "meeting_storage/atomic_write.h"
#include "meeting_storage/blob_upload.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <vector>

namespace zonte::meeting_storage {

using nlohmann::json;

namespace {

// Parses one JSON value followed by nothing but white space. `duplicate` turns true when "files"
// or "sent" occurs twice in the top-level object, or "md5B64" or "uploadedAt" twice in one entry
// of "files": the parser would keep only the last of them.
json parse_record(std::string_view text, bool& duplicate) {
  // Where an object stands decides which names are watched. In {"files":{"a":{"md5B64":"m"}}} the
  // three objects get Top, Files and Entry. An object inside an array has the Array frame below it
  // and gets Other, even when the array is the value of "files".
  enum class Role { Top, Files, Entry, Other, Array };
  struct Frame {
    Role role;
    std::set<std::string> keys;
    std::string last_key;
  };
  // The parser holds the callback in a std::function, which copies it; the shared pointer keeps
  // the copies on one stack.
  auto stack = std::make_shared<std::vector<Frame>>();
  auto callback = [stack, &duplicate](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: {
        Role role = Role::Other;
        if (stack->empty()) {
          role = Role::Top;
        } else if (stack->back().role == Role::Top && stack->back().last_key == "files") {
          role = Role::Files;
        } else if (stack->back().role == Role::Files) {
          role = Role::Entry;
        }
        stack->push_back(Frame{role, {}, {}});
        break;
      }
      case json::parse_event_t::array_start: stack->push_back(Frame{Role::Array, {}, {}}); break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack->empty()) stack->pop_back();
        break;
      case json::parse_event_t::key: {
        if (stack->empty()) break;
        Frame& frame = stack->back();
        const std::string key = parsed.get<std::string>();
        // File names inside "files" are not watched, so a repeated one passes and the parser keeps
        // the later entry.
        const bool watched = (frame.role == Role::Top && (key == "files" || key == "sent")) ||
                             (frame.role == Role::Entry && (key == "md5B64" || key == "uploadedAt"));
        if (watched && !frame.keys.insert(key).second) duplicate = true;
        frame.last_key = key;
        break;
      }
      case json::parse_event_t::value: break;
    }
    return true;
  };
  // With exceptions off, bad input or text after the value gives a discarded value, which
  // read_marker tests for.
  return json::parse(text, callback, false);
}

// One bad entry refuses the record as a whole. An absent "files" or "sent" is fine, and unknown
// names are ignored.
std::optional<Marker> marker_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Marker marker;
  if (auto files = value.find("files"); files != value.end()) {
    if (!files->is_object()) return std::nullopt;
    for (const auto& [name, entry] : files->items()) {
      if (!entry.is_object()) return std::nullopt;
      auto md5 = entry.find("md5B64");
      auto at = entry.find("uploadedAt");
      if (md5 == entry.end() || at == entry.end() || !md5->is_string() || !at->is_string()) return std::nullopt;
      marker.files[name] = Uploaded{md5->get<std::string>(), at->get<std::string>()};
    }
  }
  if (auto sent = value.find("sent"); sent != value.end()) {
    if (sent->is_string()) {
      marker.sent = sent->get<std::string>();
    } else if (!sent->is_null()) {
      return std::nullopt;
    }
  }
  return marker;
}

// json objects keep their names in byte order, so equal entries give equal text and a stable
// digest.
json files_json(const Marker& marker) {
  json files = json::object();
  for (const auto& [name, entry] : marker.files) files[name] = json{{"md5B64", entry.md5_b64}, {"uploadedAt", entry.uploaded_at}};
  return files;
}

json parse_strict(std::string_view text) { return json::parse(text, nullptr, false); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes digits alone, so a sign or blank is refused, and gives nothing when the range runs past
// the end.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day last in the
  // year.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first: January of year 0 becomes
  // y = -1 and era -1, with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2024-05-01: era 5, yoe 24, doy 61, doe 8827, so 730485 + 8827 - 719468 = 19844 days.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

Marker read_marker(const std::filesystem::path& folder) {
  auto text = read_utf8_file(folder / kRecordFile, kMaxRecordBytes);
  // The parser would skip a byte order mark by itself, so it is refused here.
  if (!text || text->starts_with("\xEF\xBB\xBF")) return {};
  bool duplicate = false;
  json value = parse_record(*text, duplicate);
  if (value.is_discarded() || duplicate) return {};
  return marker_from(value).value_or(Marker{});
}

std::string marker_text(const Marker& marker) {
  json out = json::object();
  out["files"] = files_json(marker);
  if (marker.sent) out["sent"] = *marker.sent;
  return out.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
}

std::expected<void, std::string> write_marker(const std::filesystem::path& folder, const Marker& marker) {
  std::string text;
  try {
    // Strict dumping throws on bytes that are not UTF-8. This happens before the file is touched,
    // so the old record stays.
    text = marker_text(marker);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return replace_file(folder, kRecordFile, text);
}

std::string marker_digest(const Marker& marker) {
  const std::string compact = files_json(marker).dump(-1, ' ', false, json::error_handler_t::replace);
  std::array<unsigned char, 16> md5{};
  unsigned int length = 0;
  EVP_Digest(compact.data(), compact.size(), md5.data(), &length, EVP_md5(), nullptr);
  return base64(md5);
}

// An empty record is never due. After an upload "sent" must hold the digest of the entries, or
// this stays true.
bool marker_needs_sending(const Marker& marker) {
  return !marker.files.empty() && (!marker.sent || *marker.sent != marker_digest(marker));
}

std::optional<MeetingJson> read_meeting_json(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "meeting.json";
  struct stat own {};
  // lstat looks at the name itself, so a link is refused even when its target is a good file.
  if (::lstat(file.c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return std::nullopt;
  auto text = read_utf8_file(file, kMaxMeetingJsonBytes);
  if (!text) return std::nullopt;
  struct stat followed {};
  if (::stat(file.c_str(), &followed) != 0 || followed.st_mtim.tv_sec < 0) return std::nullopt;
  return MeetingJson{std::move(*text), static_cast<std::int64_t>(followed.st_mtim.tv_sec)};
}

bool recorded_by_matches(std::string_view meeting_json, std::string_view tag) {
  json value = parse_strict(meeting_json);
  if (value.is_discarded() || !value.is_object()) return false;
  auto by = value.find("recordedBy");
  return by != value.end() && by->is_string() && by->get<std::string>() == tag;
}

std::int64_t meeting_started_at(std::string_view meeting_json, std::int64_t fallback) {
  json value = parse_strict(meeting_json);
  if (value.is_discarded() || !value.is_object()) return fallback;
  auto started = value.find("startedAt");
  if (started == value.end() || !started->is_string()) return fallback;
  return parse_rfc3339(started->get<std::string>()).value_or(fallback);
}

// Fixed columns up to the seconds, then an optional fraction and a required zone; 20 characters is
// the shortest form, ending in Z.
std::optional<std::int64_t> parse_rfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  if (*day > kDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0)) return std::nullopt;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < t.size() && is_digit(t[at])) ++at;
    if (at == start) return std::nullopt;
  }
  if (at >= t.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
    if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is taken off at the end: 10:00 at +02:00 gives 7200, hence 08:00 UTC.
    offset = (*oh * 60 + *om) * 60 * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // For 2024-05-01T08:00:00Z, 19844 days give 1714521600, and 28800 more make 1714550400.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::string rfc3339_utc(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

}  // namespace zonte::meeting_storage
