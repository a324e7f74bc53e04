#include "index/search.h"

#include <gtest/gtest.h>

#include "index/queries.h"
#include "index/search_terms.h"
#include "index/query_test_fixture.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::FixtureMeeting;
using testing::QueryIndex;

std::string notes(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "[10:00:00] " + line + "\n";
  return text;
}

FixtureMeeting meeting(std::string id, std::string title, std::int64_t date,
                       std::vector<std::string> note_lines) {
  FixtureMeeting m{std::move(id), std::move(title), date};
  if (!note_lines.empty()) m.files = {{"notes.txt", notes(note_lines)}};
  return m;
}

class Search : public ::testing::Test {
 protected:
  json run(json params) {
    auto answer = handle_search(reader(), params);
    EXPECT_TRUE(answer) << params.dump();
    return answer ? *answer : json();
  }
  sqlite3* reader() {
    if (!reader_) reader_ = index_.open_reader();
    return reader_.get();
  }
  static std::vector<std::string> meeting_ids(const json& list) {
    std::vector<std::string> ids;
    for (const auto& item : list) ids.push_back(item["meeting"]["id"]);
    return ids;
  }

  QueryIndex index_;
  DbHandle reader_;
};

TEST_F(Search, RanksTitlesFirstGroupsByMeetingAndMarksSnippets) {
  index_.add(meeting("body", "Weekly", 300, {"we talked about the roadmap today", "coffee", "tea"}));
  index_.add(meeting("title", "Roadmap", 100, {"nothing here"}));
  index_.add(meeting("many", "Many", 200,
                     {"roadmap one", "roadmap two", "roadmap three", "roadmap four",
                      "roadmap five", "roadmap six", "roadmap seven"}));
  const json answer = run({{"q", "roadmap"}});
  EXPECT_EQ(meeting_ids(answer["hits"]), (std::vector<std::string>{"title", "many", "body"}));
  EXPECT_EQ(answer["hit_count"], 9);
  EXPECT_EQ(answer["meeting_count"], 3);
  EXPECT_EQ(answer["common_rule"], false);
  EXPECT_EQ(answer["dropped"], json::array());
  EXPECT_EQ(answer["settings"], json::parse(R"({"near_share": 0.5, "common_floor": 2000})"));

  const json& title_hit = answer["hits"][0]["passages"][0];
  EXPECT_EQ(title_hit["source"], "title");
  EXPECT_EQ(title_hit["file"], "");
  EXPECT_EQ(title_hit["line_start"], 0);
  EXPECT_TRUE(title_hit["fp"].is_null());
  EXPECT_EQ(title_hit["snippet"], "\x02Roadmap\x03");

  const json& many = answer["hits"][1];
  EXPECT_EQ(many["passages"].size(), 3u);
  EXPECT_EQ(many["more"], 4);
  EXPECT_EQ(many["meeting"]["title"], "Many");
  const json& body_hit = answer["hits"][2]["passages"][0];
  EXPECT_EQ(body_hit["source"], "notes");
  EXPECT_EQ(body_hit["file"], "notes.txt");
  EXPECT_EQ(body_hit["line_start"], 1);
  EXPECT_EQ(body_hit["at"], "10:00:00");
  EXPECT_EQ(body_hit["fp"], "78-" + std::to_string(1'700'000'000'000'000'000));
  EXPECT_EQ(body_hit["snippet"], "we talked about the \x02roadmap\x03 today");
  EXPECT_EQ(answer["hits"][2]["more"], 0);

  // Date order: newest meeting first, passages still in rank order.
  const json by_date = run({{"q", "roadmap"}, {"sort", "date"}});
  EXPECT_EQ(meeting_ids(by_date["hits"]), (std::vector<std::string>{"body", "many", "title"}));
  // limit cuts the items, not the counts.
  const json one = run({{"q", "roadmap"}, {"limit", 1}});
  EXPECT_EQ(one["hits"].size(), 1u);
  EXPECT_EQ(one["meeting_count"], 3);
  EXPECT_EQ(one["hit_count"], 9);
}

TEST_F(Search, EqualDatesSortById) {
  index_.add(meeting("b", "x", 100, {"kiwi"}));
  index_.add(meeting("a", "y", 100, {"kiwi kiwi kiwi"}));
  index_.add(meeting("c", "z", 50, {"kiwi"}));
  EXPECT_EQ(meeting_ids(run({{"q", "kiwi"}, {"sort", "date"}})["hits"]),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Search, QueryTextNeverBecomesSyntax) {
  index_.add(meeting("m", "T", 1, {"the R&D plan", "say \"NEAR\" twice"}));
  const char* queries[] = {"R&D", "NEAR(a b)", "\"unclosed", "a\"b", "* OR -", "col:value",
                           "'); DROP TABLE passages; --", "^start"};
  for (const char* q : queries) {
    auto answer = handle_search(reader(), json{{"q", q}});
    EXPECT_TRUE(answer) << q;
  }
  EXPECT_EQ(run({{"q", "R&D"}})["hit_count"], 1);
  const json empty = run({{"q", ""}});
  EXPECT_EQ(empty["hits"], json::array());
  EXPECT_EQ(empty["near"], json::array());
  EXPECT_EQ(empty["hit_count"], 0);
  EXPECT_EQ(run({{"q", "x"}})["hit_count"], 0);  // no passage holds a word of one letter x
}

TEST_F(Search, CommonTermRule) {
  // 20 meetings: "meeting" and "notes" in every passage, "budget" in one, "plan" in two.
  for (int i = 0; i < 20; ++i) {
    std::string line = "meeting notes number " + std::to_string(i);
    if (i == 3) line += " budget";
    if (i == 4 || i == 5) line += " plan";
    index_.add(meeting("m" + std::to_string(i), "Session", i, {line}));
  }
  // 40 passages (titles and notes). Below the floor nothing is dropped.
  json answer = run({{"q", "meeting budget"}});
  EXPECT_EQ(answer["common_rule"], false);
  EXPECT_EQ(answer["dropped"], json::array());
  EXPECT_EQ(answer["meeting_count"], 20);

  answer = run({{"q", "meeting budget"}, {"common_floor", 10}});
  EXPECT_EQ(answer["common_rule"], true);
  EXPECT_EQ(answer["dropped"], json::array({"meeting"}));
  EXPECT_EQ(meeting_ids(answer["hits"]), (std::vector<std::string>{"m3"}));
  EXPECT_EQ(answer["settings"]["common_floor"], 10);

  // "budg" is the last term, so it is a prefix: still finds budget.
  answer = run({{"q", "meeting budg"}, {"common_floor", 10}});
  EXPECT_EQ(answer["hit_count"], 1);

  // Every term common: nothing dropped.
  answer = run({{"q", "meeting notes"}, {"common_floor", 10}});
  EXPECT_EQ(answer["dropped"], json::array());
  EXPECT_EQ(answer["hit_count"], 20);

  // A phrase is never counted nor dropped; the common plain term beside it is.
  answer = run({{"q", "\"meeting notes\" plan"}, {"common_floor", 10}});
  EXPECT_EQ(answer["dropped"], json::array());
  answer = run({{"q", "plan \"meeting notes\""}, {"common_floor", 10}});
  EXPECT_EQ(answer["dropped"], json::array());
  answer = run({{"q", "\"number 3\" meeting"}, {"common_floor", 10}});
  EXPECT_EQ(answer["dropped"], json::array({"meeting"}));
  EXPECT_EQ(answer["hit_count"], 1);

  // A single term is never dropped, however common.
  answer = run({{"q", "meeting"}, {"common_floor", 0}});
  EXPECT_EQ(answer["common_rule"], true);
  EXPECT_EQ(answer["dropped"], json::array());

  // The counts ignore the filters.
  answer = run({{"q", "meeting budget"}, {"common_floor", 10}, {"filters", {{"from", 15}}}});
  EXPECT_EQ(answer["dropped"], json::array({"meeting"}));
  EXPECT_EQ(answer["hits"], json::array());
}

TEST_F(Search, NearMatches) {
  index_.add(meeting("mgmt", "One", 3, {"the management team met", "nothing else"}));
  index_.add(meeting("recv", "Two", 2, {"we receive the parts"}));
  index_.add(meeting("cafe", "Three", 1, {"lunch at the café downtown"}));
  // "cafe" has two trigrams and shares only "caf" with caffeine: half of them, yet below the two
  // shared trigrams a near match needs.
  index_.add(meeting("coffee", "Four", 4, {"we drank caffeine"}));

  json answer = run({{"q", "recieve"}});
  EXPECT_EQ(answer["hits"], json::array());
  EXPECT_EQ(answer["near"], json::array());

  answer = run({{"q", "managment"}});
  EXPECT_EQ(answer["hits"], json::array());
  ASSERT_EQ(answer["near"].size(), 1u);
  EXPECT_DOUBLE_EQ(answer["near"][0]["share"].get<double>(), 5.0 / 7.0);
  EXPECT_EQ(answer["near"][0]["meeting"]["id"], "mgmt");
  EXPECT_EQ(answer["near"][0]["passage"]["snippet"], "the \x02management\x03 team met");
  EXPECT_EQ(answer["near"][0]["passage"]["line_start"], 1);

  answer = run({{"q", "cafe"}});
  EXPECT_EQ(answer["hits"], json::array());
  ASSERT_EQ(answer["near"].size(), 1u);
  EXPECT_EQ(answer["near"][0]["share"], 1.0);
  EXPECT_EQ(answer["near"][0]["passage"]["snippet"], "lunch at the \x02" "café\x03 downtown");

  // The accented query finds café through the words; that passage is then never a near match.
  answer = run({{"q", "café"}});
  EXPECT_EQ(meeting_ids(answer["hits"]), (std::vector<std::string>{"cafe"}));
  EXPECT_EQ(answer["near"], json::array());

  // A stricter share leaves managment (5/7) out; filters apply to near matches too.
  EXPECT_EQ(run({{"q", "managment"}, {"near_share", 0.8}})["near"], json::array());
  EXPECT_EQ(run({{"q", "managment"}, {"filters", {{"to", 3}}}})["near"], json::array());
  // A phrase gives no near words.
  EXPECT_EQ(run({{"q", "\"managment\""}})["near"], json::array());
}

// ǡ folds to a for the near words, while the trigram index keeps it: "mǡnagement" holds five of
// the seven trigrams of managment as a word, yet the trigram index sees only three of them in the
// passage. Such text may not be ruled out by the trigrams the index finds in it, on the first
// search nor on a later one that knows the text is not plain ASCII.
TEST_F(Search, NearMatchInTextThatTheTrigramIndexFoldsOtherwise) {
  index_.add(meeting("fold", "One", 1, {"the m\u01E1nagement plan"}));
  // man and ana in other passages, so that the trigrams sought first include those the index
  // finds in the passage above.
  index_.add(meeting("other", "Two", 2, {"banana man", "banana man", "banana man"}));
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    const json answer = run({{"q", "managment"}});
    EXPECT_EQ(answer["hits"], json::array());
    ASSERT_EQ(answer["near"].size(), 1u);
    EXPECT_EQ(answer["near"][0]["meeting"]["id"], "fold");
    EXPECT_DOUBLE_EQ(answer["near"][0]["share"].get<double>(), 5.0 / 7.0);
    EXPECT_EQ(answer["near"][0]["passage"]["snippet"], "the \x02m\u01E1nagement\x03 plan");
  }
}

TEST_F(Search, NearMatchesKeepTheBestShareAndSkipFoundPassages) {
  // Seven passages of one meeting match "roadmaps" exactly; only three are shown, yet none of the
  // seven may come back as a near match of "roadmapping".
  std::vector<std::string> lines(7, "roadmaps everywhere");
  lines.push_back("roadmapper at work");
  index_.add(meeting("m", "T", 1, lines));
  json answer = run({{"q", "roadmaps roadmapping"}});
  EXPECT_EQ(answer["hit_count"], 7);
  ASSERT_EQ(answer["near"].size(), 1u);
  EXPECT_EQ(answer["near"][0]["passage"]["snippet"], "\x02roadmapper\x03 at work");
  // roadmapper holds 6 of the 9 trigrams of roadmapping and 5 of the 6 of roadmaps: the
  // greater share is kept.
  ASSERT_EQ(distinct_trigrams("roadmapping").size(), 9u);
  EXPECT_DOUBLE_EQ(answer["near"][0]["share"].get<double>(), 5.0 / 6.0);
}

TEST_F(Search, AtMostTenNearItemsBestFirst) {
  for (int i = 0; i < 12; ++i) {
    index_.add(meeting("m" + std::to_string(i), "T", i, {i % 2 ? "managements" : "managemen"}));
  }
  const json answer = run({{"q", "managment"}});
  ASSERT_EQ(answer["near"].size(), 10u);
  double previous = 1.0;
  for (const auto& item : answer["near"]) {
    EXPECT_LE(item["share"].get<double>(), previous);
    previous = item["share"].get<double>();
  }
  EXPECT_DOUBLE_EQ(answer["near"][0]["share"].get<double>(), 5.0 / 7.0);
  EXPECT_DOUBLE_EQ(answer["near"][9]["share"].get<double>(), 4.0 / 7.0);
}

TEST_F(Search, FiltersExcludingEverything) {
  index_.add(meeting("m", "Roadmap", 100, {"roadmap talk"}));
  const json answer = run({{"q", "roadmap roadmp"}, {"filters", {{"kind", "upload"}}}});
  EXPECT_EQ(answer["hits"], json::array());
  EXPECT_EQ(answer["near"], json::array());
  EXPECT_EQ(answer["hit_count"], 0);
  EXPECT_EQ(answer["meeting_count"], 0);
}

TEST_F(Search, PersonFilterIsCaseInsensitive) {
  FixtureMeeting m = meeting("m", "Roadmap", 100, {});
  m.people = {{"Zoë Quinn", PersonRole::participant}};
  index_.add(m);
  index_.add(meeting("other", "Roadmap", 100, {}));
  EXPECT_EQ(meeting_ids(run({{"q", "roadmap"}, {"filters", {{"person", "ZOË"}}}})["hits"]),
            (std::vector<std::string>{"m"}));
}

TEST_F(Search, AnswerStaysUnderTheCap) {
  // Long passages that near-match: every snippet is cut around its word, and the whole answer
  // stops adding items at the cap instead of growing past what the client reads.
  const std::string filler(50'000, 'z');
  for (int i = 0; i < 5; ++i) {
    index_.add(meeting("m" + std::to_string(i), "T", i,
                       {"roadmap " + filler + " management " + filler}));
  }
  StatementCache cache(reader());
  SearchParams params;
  params.q = "roadmap managment";
  auto full = search(cache, params);
  ASSERT_TRUE(full);
  ASSERT_EQ((*full)["near"].size(), 0u);  // the word query found those passages already

  params.q = "managment";
  full = search(cache, params);
  ASSERT_TRUE(full);
  ASSERT_EQ((*full)["near"].size(), 5u);
  const std::string snippet = (*full)["near"][0]["passage"]["snippet"];
  EXPECT_EQ(snippet, "…" + std::string(near_snippet_context - 1, 'z') + " \x02management\x03 " +
                         std::string(near_snippet_context - 1, 'z') + "…");

  SearchLimits small;
  small.answer_cap = (*full).dump().size() - 100;
  auto capped = search(cache, params, small);
  ASSERT_TRUE(capped);
  EXPECT_EQ((*capped)["near"].size(), 4u);
  EXPECT_LE((*capped).dump().size(), small.answer_cap);

  small.answer_cap = 10;  // not even the empty answer fits: no items at all, never an error
  capped = search(cache, params, small);
  ASSERT_TRUE(capped);
  EXPECT_EQ((*capped)["near"], json::array());
}

TEST(NearSnippet, CutsAtCharacterBoundaries) {
  const std::string text = "ééééé word ééééé";
  // 3 bytes of context on each side would split an é: the cut moves inward to a boundary.
  const std::size_t start = text.find("word");
  EXPECT_EQ(near_snippet(text, start, start + 4, 3), "…é \x02word\x03 é…");
  EXPECT_EQ(near_snippet(text, start, start + 4, 100), "ééééé \x02word\x03 ééééé");
}

TEST_F(Search, RefusedParamsAndDatabaseFailure) {
  index_.add(meeting("m", "Roadmap", 100, {}));
  auto refused = handle_search(reader(), json{{"q", "a"}, {"limit", 0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, QueryFailure::Kind::invalid_params);

  index_.run("DROP TABLE files");  // the hit columns need it
  reader_.reset();
  auto failed = handle_search(reader(), json{{"q", "roadmap"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, QueryFailure::Kind::database);
}

}  // namespace
}  // namespace zonte::index
