/*
 * Tests how one meeting is read: its details, and its text files by line range within a byte
 * budget. Most tests share an index with one full and one bare meeting, while the budget test
 * builds a large one of its own. Invalid params, not found and database failures are kept apart
 * throughout. The paging test follows the rule for callers: while "truncated" is true, ask again
 * from "to" + 1.
 */
#include <gtest/gtest.h>

#include "index/lines.h"
#include "index/queries.h"
#include "index/query_test_fixture.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::FixtureMeeting;
using testing::QueryIndex;

class MeetingDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureMeeting m{"m1", "Weekly sync", 1000, 1800};
    m.people = {{"Ana", PersonRole::participant}, {"Bo", PersonRole::organizer}};
    m.topic = "Plans";
    m.dual = true;
    // The last number is the modification time in nanoseconds; with the byte count it forms the
    // "fp", so the 42-byte transcript has "42-5". The notes start with a byte order mark and mix
    // line ends. Their first literal is split because the "a" would otherwise be read as part of
    // the hex escape.
    m.files = {
        {"transcript.txt", "[09:00:00] YOU: hello\n[09:00:05] THEM: hi\n", 5},
        {"summary_pt-BR.txt", "Resumo.\n", 7},
        {"notes.txt", "\xEF\xBB\xBF" "a\r\n\r\nb\n", 9},
        {"odd.txt", "never listed\n", 1},
        {"quotes.txt", "", 1},
    };
    index_.add(m);
    // Only id, title and date are set, which tests a meeting without people or files.
    index_.add({"bare", "Bare", 5});
    reader_ = index_.open_reader();
  }

  QueryResult lines(const char* params, std::size_t budget = line_budget) {
    return read_lines(reader_.get(), json::parse(params), budget);
  }

  QueryIndex index_;
  DbHandle reader_;
};

TEST_F(MeetingDetails, GetMeetingAnswer) {
  // The extra key must be ignored, not refused.
  auto answer = handle_get_meeting(reader_.get(), json::parse(R"({"id": "m1", "extra": 1})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["topic"], "Plans");
  EXPECT_TRUE((*answer)["references"].is_null());
  EXPECT_EQ((*answer)["dual"], true);
  EXPECT_EQ((*answer)["people"], json::parse(R"([{"name": "Ana", "role": "participant"},
                                                 {"name": "Bo", "role": "organizer"}])"));
  // The nested summary lists names alone, while the outer list also carries roles.
  EXPECT_EQ((*answer)["meeting"]["people"], json::parse(R"(["Ana", "Bo"])"));
  // Files come sorted by name, not in the order they were added. The stored odd.txt and quotes.txt
  // are absent because only names with a known kind are listed. The notes count 10 bytes, so the
  // mark and the carriage returns are part of the size.
  EXPECT_EQ((*answer)["files"], json::parse(R"([
      {"name": "notes.txt", "source": "notes", "lang": null, "fp": "10-9"},
      {"name": "summary_pt-BR.txt", "source": "summary", "lang": "pt-BR", "fp": "8-7"},
      {"name": "transcript.txt", "source": "transcript", "lang": null, "fp": "42-5"}])"));

  auto bare = handle_get_meeting(reader_.get(), json::parse(R"({"id": "bare"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ((*bare)["people"], json::array());
  EXPECT_EQ((*bare)["files"], json::array());

  auto missing = handle_get_meeting(reader_.get(), json::parse(R"({"id": "nope"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, QueryFailure::Kind::not_found);
  // A number is refused as a wrong type and not looked up as the text "7".
  auto numeric = handle_get_meeting(reader_.get(), json::parse(R"({"id": 7})"));
  ASSERT_FALSE(numeric);
  EXPECT_EQ(numeric.error().kind, QueryFailure::Kind::invalid_params);
}

TEST_F(MeetingDetails, ReadLinesRanges) {
  struct Case {
    const char* params;
    const char* lines;
    int from, to, total;
  };
  const Case cases[] = {
      {R"({"id": "m1", "file": "transcript.txt"})", R"(["[09:00:00] YOU: hello", "[09:00:05] THEM: hi"])", 1, 2, 2},
      {R"({"id": "m1", "file": "transcript.txt", "from": 3})", "[]", 3, 2, 2},
      {R"({"id": "m1", "file": "transcript.txt", "from": 2, "to": 9})", R"(["[09:00:05] THEM: hi"])", 2, 2, 2},
      {R"({"id": "m1", "file": "transcript.txt", "from": 1, "to": 1})", R"(["[09:00:00] YOU: hello"])", 1, 1, 2},
      {R"({"id": "m1", "file": "notes.txt"})", R"(["a", "", "b"])", 1, 3, 3},
      {R"({"id": "m1", "file": "quotes.txt"})", "[]", 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto answer = lines(c.params);
    ASSERT_TRUE(answer) << c.params;
    EXPECT_EQ((*answer)["lines"], json::parse(c.lines)) << c.params;
    EXPECT_EQ((*answer)["from"], c.from) << c.params;
    EXPECT_EQ((*answer)["to"], c.to) << c.params;
    EXPECT_EQ((*answer)["total"], c.total) << c.params;
    EXPECT_EQ((*answer)["truncated"], false) << c.params;
  }
  auto whole = lines(R"({"id": "m1", "file": "transcript.txt"})");
  EXPECT_EQ((*whole)["fp"], "42-5");
  EXPECT_EQ((*whole)["file"], "transcript.txt");
}

TEST_F(MeetingDetails, ReadLinesRefusalsAndNotFound) {
  // A range that runs backwards is an error, unlike one that starts past the end. 1.0 is refused
  // because JSON with a fraction parses as a float, and a null "to" is not the same as leaving it
  // out.
  const char* refused[] = {
      R"({"file": "transcript.txt"})",
      R"({"id": "m1"})",
      R"({"id": "m1", "file": 3})",
      R"({"id": "m1", "file": "transcript.txt", "from": 5, "to": 4})",
      R"({"id": "m1", "file": "transcript.txt", "from": 0})",
      R"({"id": "m1", "file": "transcript.txt", "from": 1.0})",
      R"({"id": "m1", "file": "transcript.txt", "to": -1})",
      R"({"id": "m1", "file": "transcript.txt", "to": null})",
  };
  for (const char* params : refused) {
    auto answer = lines(params);
    ASSERT_FALSE(answer) << params;
    EXPECT_EQ(answer.error().kind, QueryFailure::Kind::invalid_params) << params;
  }
  // File names are matched with their case. A name not stored for the meeting gets the same answer
  // as an unknown meeting.
  for (const char* params : {R"({"id": "nope", "file": "transcript.txt"})",
                             R"({"id": "m1", "file": "Transcript.txt"})",
                             R"({"id": "m1", "file": "meeting.json"})"}) {
    auto answer = lines(params);
    ASSERT_FALSE(answer) << params;
    EXPECT_EQ(answer.error().kind, QueryFailure::Kind::not_found) << params;
  }
}

TEST_F(MeetingDetails, ReadLinesDatabaseFailureIsNotNotFound) {
  // Without the table the lookup fails in SQL, which says nothing about whether the file exists.
  index_.run("DROP TABLE files");
  auto db = index_.open_reader();
  auto answer = read_lines(db.get(), json::parse(R"({"id": "m1", "file": "notes.txt"})"), line_budget);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, QueryFailure::Kind::database);
}

TEST(JsonStringCost, MatchesTheWrittenLength) {
  // The cost includes the two quotes, so "plain" costs 7 and the empty text 2. The five short
  // escapes take 2 bytes each and other control characters below 0x20 take 6, while 0x7f and UTF-8
  // text are written unchanged.
  for (std::string text : {std::string("plain"), std::string("q\"b\\s"), std::string("\b\t\n\f\r"),
                           std::string("\x01\x1f\x7f"), std::string("é€😀"), std::string()}) {
    EXPECT_EQ(json_string_cost(text), json(text).dump().size()) << text;
  }
}

TEST(ReadLinesBudget, StopsAtTheLastLineThatFitsAndContinues) {
  QueryIndex index;
  // About 20 MB of transcript: lines of 1,000 bytes with characters that escape.
  std::string line(990, 'w');
  line += "\"\\\t\x01";
  std::string text;
  const int count = 20'000;
  for (int i = 0; i < count; ++i) text += line + "\n";
  FixtureMeeting m{"big", "Big", 1};
  m.files = {{"transcript.txt", text}};
  index.add(m);
  auto db = index.open_reader();

  const std::size_t cost = json_string_cost(line);
  // Two quotes, 990 plain bytes, 2 each for the quote, backslash and tab, and 6 for the control
  // character make 1004 bytes of JSON.
  ASSERT_EQ(cost, 2u + 990 + 2 + 2 + 2 + 6);
  int from = 1;
  int requests = 0;
  std::size_t seen = 0;
  for (;;) {
    ++requests;
    auto answer = read_lines(db.get(),
                             json{{"id", "big"}, {"file", "transcript.txt"}, {"from", from}},
                             line_budget);
    ASSERT_TRUE(answer);
    const auto& lines = (*answer)["lines"];
    // The budget is measured on the whole array as written, with brackets and commas.
    EXPECT_LE(lines.dump().size(), line_budget);
    EXPECT_EQ((*answer)["total"], count);
    seen += lines.size();
    if (!(*answer)["truncated"].get<bool>()) break;
    // The next line would not have fitted.
    EXPECT_GT(lines.dump().size() + 1 + cost, line_budget);
    // Continuing one past the last returned line neither repeats nor skips any, which the sum in
    // "seen" confirms after the loop.
    from = (*answer)["to"].get<int>() + 1;
  }
  EXPECT_EQ(seen, static_cast<std::size_t>(count));
  // In one piece the array would take 20,000 × 1005 + 1 = 20,100,001 bytes, counting a comma per
  // line. The number of requests depends on line_budget, so a change there can change this figure.
  EXPECT_EQ(requests, 2);

  // A line that alone exceeds the budget: no lines, truncated, "to" = "from" - 1.
  auto tiny = read_lines(db.get(), json{{"id", "big"}, {"file", "transcript.txt"}, {"from", 4}}, 100);
  ASSERT_TRUE(tiny);
  EXPECT_EQ((*tiny)["lines"], json::array());
  EXPECT_EQ((*tiny)["truncated"], true);
  EXPECT_EQ((*tiny)["to"], 3);
}

}  // namespace
}  // namespace zonte::index
