/*
 * Checks how request parameters are parsed and turned into SQL, without a database. The search and
 * list parsers get JSON and must either refuse it or return settings with defaults and limits
 * applied. The filter builder gets a filled structure and must return a condition and its bound
 * values in matching order. Tables of cases print the offending JSON when one fails.
 */
#include <gtest/gtest.h>

#include "index/list.h"
#include "index/list_filters.h"
#include "index/search_params.h"

namespace zonte::index {
namespace {

using nlohmann::json;

// Names and words are case-sensitive, and unknown members are refused. 20.0 and 2e1 are whole
// numbers but parse as floating point, so they are no valid limit.
TEST(SearchParamsCheck, RefusesBadMembers) {
  const char* refused[] = {
      R"({})",
      R"({"q": null})",
      R"({"q": 5})",
      R"({"q": "a", "sort": "Date"})",
      R"({"q": "a", "page": 1})",
      R"({"q": "a", "Q": "b"})",
      R"({"q": "a", "limit": 0})",
      R"({"q": "a", "limit": -1})",
      R"({"q": "a", "limit": 20.0})",
      R"({"q": "a", "limit": 2e1})",
      R"({"q": "a", "limit": "10"})",
      R"({"q": "a", "filters": {"kind": "Live"}})",
      R"({"q": "a", "filters": []})",
      R"([])",
      R"("q")",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parse_search_params(json::parse(text)).has_value()) << text;
  }
  // The cap counts characters, not bytes, and terms as the search splits them.
  std::string at_cap;
  // Each é takes two bytes in UTF-8, so the accepted text is twice as many bytes long as the cap
  // allows characters. One more letter is then refused.
  for (std::size_t i = 0; i < max_query_chars; ++i) at_cap += "\u00e9";
  EXPECT_TRUE(parse_search_params(json::parse("{\"q\": \"" + at_cap + "\"}")));
  EXPECT_FALSE(parse_search_params(json::parse("{\"q\": \"" + at_cap + "e\"}")));
  std::string terms;
  // Each " w" adds one term. The phrase added below passes the cap whether it counts as one term
  // or two.
  for (std::size_t i = 0; i < max_query_terms; ++i) terms += " w";
  EXPECT_TRUE(parse_search_params(json{{"q", terms}}));
  EXPECT_FALSE(parse_search_params(json{{"q", terms + " \"a phrase\""}}));
}

// An empty `q` is accepted, although a missing or null one is refused.
TEST(SearchParamsCheck, DefaultsClampsAndIgnoredOverrides) {
  auto p = parse_search_params(json::parse(R"({"q": ""})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->limit, 20u);
  EXPECT_EQ(p->sort, SearchSort::relevance);
  EXPECT_EQ(p->near_share, 0.5);
  EXPECT_EQ(p->common_floor, 2000u);

  struct Case {
    const char* params;
    std::uint64_t limit;
    double near_share;
    std::uint64_t common_floor;
  };
  // A limit that is too high is lowered to 100, but a bad override falls back to its default
  // without refusing the request. near_share must be above 0 and at most 1, so 1 is taken and 0
  // gives 0.5. common_floor takes whole numbers from 0 to 1,000,000,000, both ends included, and
  // one more gives 2000.
  const Case cases[] = {
      {R"({"q": "a", "limit": 250})", 100, 0.5, 2000},
      {R"({"q": "a", "limit": 1, "sort": "date"})", 1, 0.5, 2000},
      {R"({"q": "a", "near_share": 1.5})", 20, 0.5, 2000},
      {R"({"q": "a", "near_share": 1})", 20, 1.0, 2000},
      {R"({"q": "a", "near_share": 0})", 20, 0.5, 2000},
      {R"({"q": "a", "near_share": "0.7"})", 20, 0.5, 2000},
      {R"({"q": "a", "near_share": null})", 20, 0.5, 2000},
      {R"({"q": "a", "near_share": 0.25})", 20, 0.25, 2000},
      {R"({"q": "a", "common_floor": 0})", 20, 0.5, 0},
      {R"({"q": "a", "common_floor": -1})", 20, 0.5, 2000},
      {R"({"q": "a", "common_floor": 1000000001})", 20, 0.5, 2000},
      {R"({"q": "a", "common_floor": 2000.5})", 20, 0.5, 2000},
      {R"({"q": "a", "common_floor": 1000000000})", 20, 0.5, 1000000000},
  };
  for (const Case& c : cases) {
    auto parsed = parse_search_params(json::parse(c.params));
    ASSERT_TRUE(parsed) << c.params;
    EXPECT_EQ(parsed->limit, c.limit) << c.params;
    EXPECT_EQ(parsed->near_share, c.near_share) << c.params;
    EXPECT_EQ(parsed->common_floor, c.common_floor) << c.params;
  }
}

// Filter values are held to their exact type: 1e3 and 5.0 are refused as times, and 1 does not
// stand for true. A min_length beyond the signed 64-bit range is refused too, not lowered.
TEST(ListParamsCheck, RefusesBadMembers) {
  const char* refused[] = {
      R"({"limit": 0})",           R"({"limit": -1})",
      R"({"limit": 2.5})",         R"({"limit": "10"})",
      R"({"offset": -1})",         R"({"offset": 1.0})",
      R"({"Sort": "date"})",       R"({"sort": "title"})",
      R"({"order": "ASC"})",       R"({"filters": {"kind": "Live"}})",
      R"({"filters": {"from": null}})", R"({"filters": {"Kind": "live"}})",
      R"({"filters": {"from": 1e3}})",  R"({"filters": {"to": 5.0}})",
      R"({"filters": {"min_length": 18446744073709551615}})",
      R"({"filters": {"has_photos": 1}})", R"({"filters": {"person": 7}})",
      R"({"filters": null})",      R"([1])",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(parse_list_params(json::parse(text)).has_value()) << text;
  }
}

// Null params count as none given, so every setting takes its default.
TEST(ListParamsCheck, DefaultsAndClamps) {
  auto p = parse_list_params(json::parse("null"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->limit, 100u);
  EXPECT_EQ(p->offset, 0);
  EXPECT_EQ(p->sort, ListSort::date);
  EXPECT_EQ(p->order, ListOrder::desc);
  // Limit 1000 comes down to 500 and the largest unsigned offset to INT64_MAX, while the lowest
  // signed `from` passes unchanged. An empty person stays a set filter.
  p = parse_list_params(json::parse(
      R"({"limit": 1000, "offset": 18446744073709551615, "sort": "images", "order": "asc",
          "filters": {"from": -9223372036854775808, "person": "", "kind": "link"}})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->limit, 500u);
  EXPECT_EQ(p->offset, INT64_MAX);
  EXPECT_EQ(p->filters.from, INT64_MIN);
  EXPECT_EQ(p->filters.person, "");
}

TEST(FiltersToWhere, FixedOrderWithBoundValuesOnly) {
  // Without filters the condition is still a valid expression that is true for every row, so a
  // query can always put it after WHERE.
  EXPECT_EQ(filters_to_where({}).condition, "1 = 1");
  ListFilters f;
  // The fields are set in the reverse of the expected order, so the order in the SQL must come
  // from the function. The quote and the SQL in the name must end up among the values, not in the
  // condition.
  f.kind = "live";
  f.person = "Ανδρέας'; DROP TABLE meetings; --";
  f.has_screenshots = false;
  f.has_photos = true;
  f.max_length = 60;
  f.min_length = 10;
  f.to = 200;
  f.from = 100;
  const FilterSql sql = filters_to_where(f);
  EXPECT_EQ(sql.condition,
            "m.date_ms >= ? AND m.date_ms < ? AND m.length_s >= ? AND m.length_s <= ? AND "
            "m.photos > 0 AND m.screenshots = 0 AND EXISTS (SELECT 1 FROM people pe WHERE "
            "pe.meeting_id = m.id AND substr(pe.key, 1, ?) = ?) AND m.kind = ?");
  // The person text is folded like stored keys and counted in characters, not bytes.
  const std::string key = "ανδρέας'; drop table meetings; --";
  // Eight filters give seven values: four bounds, two for the person and one for the kind. The
  // photo and screenshot filters become fixed comparisons and bind nothing.
  ASSERT_EQ(sql.values.size(), 7u);
  // The folded key has 33 characters but 40 bytes, since its seven Greek letters take two bytes
  // each. SQLite's substr counts characters in text, so a byte count would compare too long a
  // prefix.
  EXPECT_EQ(std::get<std::int64_t>(sql.values[4]), 33);
  EXPECT_EQ(std::get<std::string>(sql.values[5]), key);
  EXPECT_EQ(std::get<std::string>(sql.values[6]), "live");
}

}  // namespace
}  // namespace zonte::index
