/*
 * Runs the text readers and the Unicode helpers beneath them on literal input and compares the
 * results with fixed values. The two parsers are driven by tables whose failing rows print their
 * own input. Each test builds its own data, so the order in which they run does not matter.
 */
#include "index/folder_text.h"

#include <gtest/gtest.h>

#include "index/unicode_text.h"

namespace zonte::index {
namespace {

TEST(ParseFolderName, SlugAndLocalTime) {
  struct Case {
    std::string_view name;
    std::string_view slug;
    std::optional<std::string> time;
  };
  // Three outcomes are covered: slug and time, slug alone when the time part is malformed or out
  // of range, and the whole name as slug when no underscore is followed by a full date. The
  // one-digit month in the last row is such a case. A four-digit time gets "00" as its seconds.
  const Case cases[] = {
      {"weekly-sync_2024-05-01_093000", "weekly-sync", "2024-05-01 09:30:00"},
      {"weekly-sync_2024-05-01_0930", "weekly-sync", "2024-05-01 09:30:00"},
      {"weekly-sync_2024-05-01_093000_2", "weekly-sync", std::nullopt},
      {"_2024-05-01_093000", "", "2024-05-01 09:30:00"},
      {"a_b_2024-05-01_235959", "a_b", "2024-05-01 23:59:59"},
      {"x_2024-00-00_000000", "x", "2024-00-00 00:00:00"},  // month/day 00 is not refused here
      {"x_2024-13-01_000000", "x", std::nullopt},
      {"x_2024-05-01_240000", "x", std::nullopt},
      {"x_2024-05-01_09300", "x", std::nullopt},
      {"plain", "plain", std::nullopt},
      {"x_2024-5-01_093000", "x_2024-5-01_093000", std::nullopt},
  };
  for (const Case& c : cases) {
    const FolderName parsed = parse_folder_name(c.name);
    EXPECT_EQ(parsed.slug, c.slug) << c.name;
    EXPECT_EQ(parsed.local_time, c.time) << c.name;
  }
}

TEST(ParseRfc3339, AcceptsOnlyFullTimesWithZones) {
  const std::int64_t base = 1714548600000;  // 2024-05-01T07:30:00Z
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  // The second, third and fourth rows name the same second in different ways, so they share one
  // base. 29 February is accepted for 2024 but not for 2023. The last row writes its ASCII digits
  // as escapes too, because a plain 0 after \xA9 would be read as part of that hex escape.
  const Case cases[] = {
      {"2024-05-01T09:30:00.5+02:00", base + 500},
      {"2024-05-01T07:30:00Z", base},
      {"2024-05-01T07:30:00.123456Z", base + 123},
      {"2024-05-01T02:30:00-05:00", base},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2024-05-01 07:30:00Z", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T07:30:00z", std::nullopt},
      {"2024-05-01T07:30:00", std::nullopt},
      {"2024-05-01T07:30:00.Z", std::nullopt},
      {"2024-05-01T07:30:00+2:00", std::nullopt},
      {"2024-05-01T07:30:00+24:00", std::nullopt},
      {"2024-05-01T07:60:00Z", std::nullopt},
      {"2024-05-01T07:30:00Z ", std::nullopt},
      {"\xC3\xA9\x30\x32\x34-05-01T07:30:00Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 2000-03-01 is the first day of a 400-year era, so the sum is just 5 * 146097 - 719468 = 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
}

TEST(ReadTranscriptHead, ValuesOfLeadingHashLines) {
  // The byte order mark does not hide the first hash sign, and the space and carriage return at
  // the line end are trimmed. The last hash line is ignored because a spoken line has already
  // ended the header.
  const auto values = read_transcript_head(
      "\xEF\xBB\xBF# Meeting: Weekly sync \r\n## Bare header\n# Topic: \n[09:00:00] hi\n# Not head: x\n");
  EXPECT_EQ(values, (std::vector<std::string>{"Weekly sync", "Bare header", ""}));
  // A line without its line feed is not complete, so it gives no value.
  EXPECT_TRUE(read_transcript_head("# Meeting: never ended").empty());
}

TEST(AddPerson, KeysAreFullLowerCaseAndUnique) {
  std::vector<Person> people;
  // Seven calls leave four people. "BOB" and the second "ann" meet existing keys, so Ann stays a
  // participant despite the later organizer role, and the blank text is dropped.
  add_person(people, " Ann ", PersonRole::participant);
  add_person(people, "bob", PersonRole::participant);
  add_person(people, "BOB", PersonRole::participant);
  add_person(people, "ann", PersonRole::organizer);
  add_person(people, "   ", PersonRole::attendee);
  add_person(people, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", PersonRole::attendee);  // ΟΔΟΣ, final sigma
  add_person(people, "\xC3\x84nne", PersonRole::attendee);                        // Änne
  ASSERT_EQ(people.size(), 4u);
  EXPECT_EQ(people[0], (Person{"Ann", "ann", PersonRole::participant}));
  EXPECT_EQ(people[1].name, "bob");
  // Mapping letter by letter would give σ at the end as well. The expected ς shows that the place
  // of the letter in the word counts.
  EXPECT_EQ(people[2].key, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // οδος with ς at the end
  EXPECT_EQ(people[3].key, "\xC3\xA4nne");
}

TEST(UnicodeText, TrimWordsAndLossyDecoding) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\xC2\xA0"), "a b");  // ideographic space, no-break space
  EXPECT_EQ(trim_unicode(" \t "), "");
  // The bytes E2 80 83 are an em space, so it separates words just as an ASCII space does.
  EXPECT_EQ(count_words("  one\xE2\x80\x83two  three "), 3u);
  EXPECT_EQ(count_words(""), 0u);
  // The literals are split because "b" is a hex digit and would extend the escape before it. The
  // cut-off sequence E2 82 yields one replacement character, not one per byte.
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate is not UTF-8
}

}  // namespace
}  // namespace zonte::index
