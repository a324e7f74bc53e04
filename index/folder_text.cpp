/*
 * Turns folder names, timestamps and transcript header lines into values, without file access or
 * shared state. Both parsers first prove that a field is all digits, then convert it, and only
 * then test its range. Text that does not fit gives an empty optional, though a folder name still
 * yields a slug. People are gathered by repeated calls on one list, where the first entry for a
 * key wins.
 */
#include "index/folder_text.h"

#include "index/unicode_text.h"

namespace zonte::index {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

// Expects digits only, so callers run all_digits first. The longest field passed here has four
// digits, so the int cannot overflow.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "YYYY-MM-DD_" at the start of `text`.
bool is_date_and_separator(std::string_view text) {
  if (text.size() < 11) return false;
  return all_digits(text.substr(0, 4)) && text[4] == '-' && all_digits(text.substr(5, 2)) && text[7] == '-' &&
         all_digits(text.substr(8, 2)) && text[10] == '_';
}

bool leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table. The year 2000 is a leap year and 1900
// is not.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && leap_year(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

FolderName parse_folder_name(std::string_view name) {
  // Tries each underscore until a date follows it, so a slug may contain underscores itself:
  // "a_b_2024-05-01_235959" is split at the second one and gives "a_b".
  std::size_t pos = name.find('_');
  while (pos != std::string_view::npos) {
    if (name.size() - pos - 1 >= 11 && is_date_and_separator(name.substr(pos + 1))) break;
    pos = name.find('_', pos + 1);
  }
  if (pos == std::string_view::npos) return {std::string(name), std::nullopt};

  FolderName out{std::string(name.substr(0, pos)), std::nullopt};
  const std::string_view date = name.substr(pos + 1, 10);
  // Skips the underscore, the ten characters of the date and the second underscore. The size test
  // in the loop guarantees that this start is at most the end of the name, so substr cannot throw.
  const std::string_view time = name.substr(pos + 12);
  // From here on a bad time costs only local_time; the slug is returned all the same.
  if ((time.size() != 6 && time.size() != 4) || !all_digits(time)) return out;
  const int month = number(date.substr(5, 2));
  const int day = number(date.substr(8, 2));
  const int hour = number(time.substr(0, 2));
  const int minute = number(time.substr(2, 2));
  const int second = time.size() == 6 ? number(time.substr(4, 2)) : 0;
  // Only upper bounds are tested, so 2024-00-00 passes. local_time is a formatted text and not
  // proof of a real calendar day.
  if (month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59) return out;
  std::string text(date);
  text.push_back(' ');
  text.append(time.substr(0, 2)).push_back(':');
  text.append(time.substr(2, 2)).push_back(':');
  text.append(time.size() == 6 ? time.substr(4, 2) : std::string_view("00"));
  out.local_time = std::move(text);
  return out;
}

// Counts days from 1970-01-01 by letting the year start in March, which puts the leap day last.
// For 1970-01-01 the year becomes 1969, era 4, year of era 369 and day of year 306. That gives day
// of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  // Integer division rounds toward zero, so negative years are shifted first: year -1 gives era -1
  // and year of era 399, never a negative remainder.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  // Twenty characters is the shortest full form, such as "2024-05-01T07:30:00Z". This test makes
  // all the fixed positions below valid, including text[19].
  if (text.size() < 20) return std::nullopt;
  for (unsigned char c : text) {
    if (c >= 0x80) return std::nullopt;
  }
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const std::string_view year_text = text.substr(0, 4);
  const std::string_view fields[] = {text.substr(5, 2), text.substr(8, 2), text.substr(11, 2), text.substr(14, 2),
                                     text.substr(17, 2)};
  if (!all_digits(year_text)) return std::nullopt;
  for (std::string_view field : fields) {
    if (!all_digits(field)) return std::nullopt;
  }
  const std::int64_t year = number(year_text);
  const auto month = static_cast<unsigned>(number(fields[0]));
  const auto day = static_cast<unsigned>(number(fields[1]));
  const int hour = number(fields[2]);
  const int minute = number(fields[3]);
  const int second = number(fields[4]);
  // The month test has to stand before days_in_month, which would otherwise read outside its
  // table.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // A second of 60 is refused, so leap seconds give no value.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t pos = 19;
  int millis = 0;
  if (text[pos] == '.') {
    std::size_t end = pos + 1;
    while (end < text.size() && digit(text[end])) ++end;
    if (end == pos + 1) return std::nullopt;
    const std::string_view fraction = text.substr(pos + 1, end - pos - 1);
    // Takes exactly three digits, filling up with zeros and dropping the rest: ".5" gives 500 and
    // ".123456" gives 123.
    for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    pos = end;
  }
  // The zone is everything that is left, so trailing characters, even a space, make the text
  // invalid.
  const std::string_view zone = text.substr(pos);
  std::int64_t offset = 0;
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && all_digits(zone.substr(1, 2)) &&
             zone[3] == ':' && all_digits(zone.substr(4, 2))) {
    const int hours = number(zone.substr(1, 2));
    const int minutes = number(zone.substr(4, 2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    offset = (hours * 3600 + minutes * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offset is subtracted to reach UTC: 09:30 at +02:00 less 7200 s is 07:30.
  return (seconds - offset) * 1000 + millis;
}

std::vector<std::string> read_transcript_head(std::string_view text) {
  std::vector<std::string> values;
  for (std::string_view line : text_lines(text)) {
    if (line.empty() || line[0] != '#') break;
    // With ": " the value is what follows its first occurrence; without it, the line minus its
    // leading hash signs. "# Topic: " thus gives an empty value, because trimming happens only
    // afterwards.
    const std::size_t colon = line.find(": ");
    std::string_view value;
    if (colon != std::string_view::npos) {
      value = line.substr(colon + 2);
    } else {
      value = line.substr(line.find_first_not_of('#') == std::string_view::npos ? line.size()
                                                                                 : line.find_first_not_of('#'));
    }
    // Empty values are kept, so the result has one entry for each header line, in order.
    values.emplace_back(trim_unicode(value));
  }
  return values;
}

void add_person(std::vector<Person>& people, std::string_view text, PersonRole role) {
  const std::string_view name = trim_unicode(text);
  if (name.empty()) return;
  std::string key = lower_full(name);
  for (const Person& person : people) {
    // The entry already present keeps its spelling and role, so the order of calls decides which
    // role a person gets.
    if (person.key == key) return;
  }
  people.push_back(Person{std::string(name), std::move(key), role});
}

std::string_view kind_word(MeetingKind kind) {
  // There is no default, so compilers can warn about an enumerator without a case. The return
  // after the switch covers values outside the enum.
  switch (kind) {
    case MeetingKind::live: return "live";
    case MeetingKind::upload: return "upload";
    case MeetingKind::link: return "link";
  }
  return "live";
}

std::string_view role_word(PersonRole role) {
  switch (role) {
    case PersonRole::participant: return "participant";
    case PersonRole::organizer: return "organizer";
    case PersonRole::attendee: return "attendee";
  }
  return "participant";
}

std::string_view date_source_word(MeetingDate::Source source) {
  switch (source) {
    case MeetingDate::Source::meta: return "meta";
    case MeetingDate::Source::folder: return "folder";
    case MeetingDate::Source::modified: return "modified";
  }
  return "modified";
}

}  // namespace zonte::index
