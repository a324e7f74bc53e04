/*
 * Runs list requests against an index of four small meetings and checks order, paging, filters,
 * the summary object and two kinds of failure. The meetings tie on date, length and image count in
 * pairs, so that the tie-breaks show. The table-driven cases compare ids in order, while totals
 * are checked apart because they count matches beyond the page.
 */
#include "index/list.h"

#include <gtest/gtest.h>

#include "index/meeting_summary.h"
#include "index/queries.h"
#include "index/query_test_fixture.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::FixtureMeeting;
using testing::QueryIndex;

class ListMeetings : public ::testing::Test {
 protected:
  void SetUp() override {
    // id, date, length, photos, screenshots, kind, people
    index_.add({"a", "Alpha", 100, 600, 0, 0, MeetingKind::live,
                {{"Ana Lima", PersonRole::participant}, {"Bo", PersonRole::organizer}}});
    // Beta has no length, and its 2 + 1 images tie with Gamma's 1 + 2.
    index_.add({"b", "Beta", 300, std::nullopt, 2, 1, MeetingKind::upload, {}});
    index_.add({"c", "Gamma", 200, 60, 1, 2, MeetingKind::link, {{"Çelik", PersonRole::attendee}}});
    // Delta shares its date with Gamma and its length with Alpha. Changing either number removes a
    // tie that the sort cases depend on.
    index_.add({"d", "Delta", 200, 600, 0, 0, MeetingKind::live, {}});
    reader_ = index_.open_reader();
  }

  // A refused request fails the test but returns an empty list, so that a table loop still reaches
  // its later cases.
  std::vector<std::string> ids(const char* params) {
    auto answer = handle_list_meetings(reader_.get(), json::parse(params));
    EXPECT_TRUE(answer) << params;
    std::vector<std::string> out;
    if (!answer) return out;
    for (const auto& m : (*answer)["meetings"]) out.push_back(m["id"]);
    return out;
  }

  // A refused request gives -1, which no real count can equal.
  std::int64_t total(const char* params) {
    auto answer = handle_list_meetings(reader_.get(), json::parse(params));
    return answer ? (*answer)["total"].get<std::int64_t>() : -1;
  }

  // Members are destroyed in reverse order, so the reader goes before the index it was opened
  // from.
  QueryIndex index_;
  DbHandle reader_;
};

using V = std::vector<std::string>;

TEST_F(ListMeetings, SortsAndPages) {
  // Ties on length or images fall back to the newest date in both directions: d (200) stands
  // before a (100) whether length rises or falls. Beta's missing length sorts last both ways. The
  // largest unsigned 64-bit offset must give an empty page, not wrap round to an early row.
  const std::pair<const char*, V> cases[] = {
      {"{}", V{"b", "c", "d", "a"}},  // newest first, equal dates by id
      {R"({"order": "asc"})", V{"a", "c", "d", "b"}},
      {R"({"sort": "length", "order": "asc"})", V{"c", "d", "a", "b"}},
      {R"({"sort": "length", "order": "desc"})", V{"d", "a", "c", "b"}},
      {R"({"sort": "images", "order": "desc"})", V{"b", "c", "d", "a"}},
      {R"({"sort": "images", "order": "asc"})", V{"d", "a", "b", "c"}},
      {R"({"limit": 2, "offset": 1})", V{"c", "d"}},
      {R"({"offset": 4})", V{}},
      {R"({"offset": 18446744073709551615})", V{}},
  };
  for (const auto& [params, expected] : cases) EXPECT_EQ(ids(params), expected) << params;
  // The total ignores paging: it is 4 although the offset skips every row.
  EXPECT_EQ(total(R"({"offset": 4})"), 4);
}

TEST_F(ListMeetings, Filters) {
  // The bounds sit exactly on stored values: "from" 200 keeps c and d, "to" 200 drops them. A
  // minimum length of 0 loses b, which has none, and an empty person keeps just a and c, the
  // meetings with people.
  const std::pair<const char*, V> cases[] = {
      {R"({"filters": {"from": 200}})", V{"b", "c", "d"}},
      {R"({"filters": {"to": 200}})", V{"a"}},
      {R"({"filters": {"min_length": 0}})", V{"c", "d", "a"}},
      {R"({"filters": {"max_length": 60}})", V{"c"}},
      {R"({"filters": {"has_photos": false}})", V{"d", "a"}},
      {R"({"filters": {"has_screenshots": true}})", V{"b", "c"}},
      {R"({"filters": {"kind": "live"}})", V{"d", "a"}},
      {R"({"filters": {"person": ""}})", V{"c", "a"}},
      {R"({"filters": {"person": "an"}})", V{"a"}},
      // Typed as the user writes the name: folded like the stored keys.
      {R"({"filters": {"person": "ANA L"}})", V{"a"}},
      {R"({"filters": {"person": "ÇEL"}})", V{"c"}},
      {R"({"filters": {"person": "x"}})", V{}},
      {R"({"filters": {"person": "'; DROP TABLE people; --"}})", V{}},
      {R"({"filters": {"from": 150, "kind": "live", "has_photos": false}})", V{"d"}},
  };
  for (const auto& [params, expected] : cases) EXPECT_EQ(ids(params), expected) << params;
  // One row is returned, but b, c and d all match.
  EXPECT_EQ(total(R"({"filters": {"from": 200}, "limit": 1})"), 3);
  EXPECT_EQ(ids("{}").size(), 4u);  // the people table is still there
}

TEST_F(ListMeetings, SummaryObject) {
  // "to" is exclusive, so 101 is the smallest bound that lets in Alpha's date of 100.
  auto answer = handle_list_meetings(reader_.get(), json::parse(R"({"filters": {"to": 101}})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["meetings"][0],
            json::parse(R"({"id": "a", "title": "Alpha", "date": 100, "date_source": "meta",
                            "length_s": 600, "ended": true, "kind": "live", "account": false,
                            "photos": 0, "screenshots": 0, "meta_ok": true,
                            "people": ["Ana Lima", "Bo"]})"));
  StatementCache cache(reader_.get());
  // Beta covers the empty cases: no people must give an empty array, and an unknown length null
  // instead of 0.
  auto b = summarize_meeting(cache, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)["people"], json::array());
  EXPECT_TRUE((*b)["length_s"].is_null());
  EXPECT_FALSE(summarize_meeting(cache, "missing").has_value());
}

TEST_F(ListMeetings, RefusedParamsAndDatabaseFailure) {
  // A limit of 0 is refused, not read as "no limit" or as an empty page.
  auto refused = handle_list_meetings(reader_.get(), json::parse(R"({"limit": 0})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, QueryFailure::Kind::invalid_params);

  // A missing table makes the query fail while the database file stays intact, so the error must
  // be of the database kind without counting as damage.
  index_.run("DROP TABLE people");
  auto db = index_.open_reader();
  auto failed = handle_list_meetings(db.get(), json::parse("{}"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, QueryFailure::Kind::database);
  EXPECT_FALSE(failed.error().sql.damaged());
}

}  // namespace
}  // namespace zonte::index
