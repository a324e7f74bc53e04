// The search against a literal, unoptimised reading of its rules: every word match ordered in
// SQL by FTS5's own bm25, every row of the full trigram query scored with FTS5's own bm25.
// The answers must agree exactly, ties included, on a corpus made of look-alike words.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "index/list_filters.h"
#include "index/queries.h"
#include "index/query_db.h"
#include "index/query_test_fixture.h"
#include "index/search.h"
#include "index/search_terms.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::FixtureMeeting;
using testing::QueryIndex;

// One near match. `share` is the part of a query word's distinct trigrams that the passage's best
// word also has, from 0 to 1. `bm25` is FTS5's score in the trigram index, where a lower value is
// a better match.
struct OracleNear {
  std::int64_t id;
  double share;
  double bm25;
  std::string word;
};

// The expected answer, uncut except for `near`: `meetings` and `passages` hold everything found,
// and expect_same applies the limits of 100 meetings and 3 passages when it compares.
struct Oracle {
  std::vector<std::string> meetings;  // groups in order
  std::map<std::string, std::vector<std::int64_t>> passages;
  std::size_t hit_count = 0;
  std::vector<OracleNear> near;
  std::vector<std::string> dropped;
  std::string expression;  // the word expression
};

// The request's options that change an answer, beside q.
struct Options {
  // The default values matter: a test that passes `{}` sends these numbers in the request too, so
  // search and oracle run with the same settings.
  double near_share = 0.5;
  std::uint64_t common_floor = 2000;
  bool by_date = false;
  json filters = json::object();
};

// Works in three steps: decide which common terms to drop, collect all word matches, then score
// near matches among the passages the word search did not find. Terms, filters and match
// expressions come from the index's own helpers, so what is checked independently here is
// selection, grouping, ranking and tie-breaking.
Oracle oracle(sqlite3* db, const std::string& q, const Options& options = {}) {
  Oracle out;
  const double near_share = options.near_share;
  const auto terms = tokenize_query(q);
  std::vector<bool> dropped(terms.size(), false);
  const std::int64_t total = query_count(db, "SELECT count(*) FROM passages", -1);
  // A one-term query never loses its term, and neither does a query on an index with no more
  // passages than the floor.
  if (total > static_cast<std::int64_t>(options.common_floor) && terms.size() >= 2) {
    bool all = true;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      // A phrase is never dropped. Clearing `all` also records that at least one term stays, so
      // the reset after the loop must not happen.
      if (terms[i].phrase) {
        all = false;
        continue;
      }
      auto s = Statement::prepare(db, "SELECT count(*) FROM passages_word WHERE passages_word MATCH ?1");
      s->bind(1, quote_term(terms[i].text));
      EXPECT_TRUE(*s->step());
      // Strictly more than 5 percent: with 2,001 passages the bound is 100.05, so a term in 100
      // passages stays and one in 101 is dropped.
      dropped[i] = static_cast<double>(s->column_int64(0)) > static_cast<double>(total) * 0.05;
      all = all && dropped[i];
    }
    // If each term is common, all of them are kept; otherwise nothing would be left to search for.
    if (all) dropped.assign(terms.size(), false);
  }
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (dropped[i]) out.dropped.push_back(terms[i].text);
  }
  const FilterSql where = filters_to_where(*parse_list_filters(options.filters));
  const std::string expr = word_match_expression(terms, dropped);
  out.expression = expr;
  std::unordered_set<std::int64_t> found;
  // With an empty word expression `found` stays empty, and the near search below still runs
  // without excluding any passage.
  if (!expr.empty()) {
    // Weight 10 goes to the first column of passages_word and 1 to the second. Better matches have
    // lower bm25 values, so ascending order puts the best first, and the passage id settles equal
    // scores.
    auto s = Statement::prepare(
        db,
        "SELECT p.id, p.meeting_id, m.date_ms, bm25(passages_word, 10.0, 1.0) AS score FROM "
        "passages_word JOIN passages p ON p.id = passages_word.rowid JOIN meetings m ON m.id = "
        "p.meeting_id WHERE passages_word MATCH ? AND " + where.condition + " ORDER BY score, p.id");
    s->bind(1, expr);
    // Parameter 1 is the match expression, so the filter values start at 2, in the order of their
    // placeholders in `where.condition`.
    bind_values(*s, 2, where.values);
    std::map<std::string, std::int64_t> dates;
    while (*s->step()) {
      const std::string m = *s->column_text(1);
      // This test must come before the push into `passages[m]`, which creates the key. Rows arrive
      // best first, so a meeting takes its place from its best passage.
      if (!out.passages.contains(m)) out.meetings.push_back(m);
      dates[m] = s->column_int64(2);
      out.passages[m].push_back(s->column_int64(0));
      found.insert(s->column_int64(0));
      ++out.hit_count;
    }
    // Only the order of the meetings changes: newest first, equal dates by ascending id. The
    // passages inside each meeting keep their score order.
    if (options.by_date) {
      std::sort(out.meetings.begin(), out.meetings.end(), [&](const std::string& a, const std::string& b) {
        if (dates[a] != dates[b]) return dates[a] > dates[b];
        return a < b;
      });
    }
  }
  // Keyed by passage, because several query words can lead to the same passage and it may appear
  // only once among the near matches.
  std::unordered_map<std::int64_t, OracleNear> kept;
  for (const std::string& w : near_words(terms, dropped)) {
    const auto tris = distinct_trigrams(w);
    auto s = Statement::prepare(
        db,
        "SELECT p.id, bm25(passages_fuzzy), COALESCE(p.title, p.body, '') FROM passages_fuzzy "
        "JOIN passages p ON p.id = passages_fuzzy.rowid JOIN meetings m ON m.id = p.meeting_id "
        "WHERE passages_fuzzy MATCH ? AND " + where.condition);
    s->bind(1, trigram_match_expression(tris));
    bind_values(*s, 2, where.values);
    while (*s->step()) {
      const std::int64_t id = s->column_int64(0);
      if (found.contains(id)) continue;
      const std::string text = *s->column_text(2);
      std::size_t best = 0;
      std::string best_word;
      // Scores the passage by its single best word, not by trigrams spread over several words. The
      // comparison is strict, so among equally good words the first in the text is kept.
      for (const WordSpan& span : split_words(text)) {
        const std::string word = text.substr(span.start, span.end - span.start);
        const auto word_tris = distinct_trigrams(word);
        std::size_t shared = 0;
        for (const auto& tri : tris) {
          shared += std::find(word_tris.begin(), word_tris.end(), tri) != word_tris.end();
        }
        if (shared > best) best = shared, best_word = word;
      }
      // Example: "managment" has 7 trigrams and "management" contains 5 of them (man, ana, nag,
      // men, ent), a share of 5/7 or about 0.71. "manage" has only 3 of them, about 0.43, which
      // fails at 0.5 but passes at 0.3.
      const double share = static_cast<double>(best) / static_cast<double>(tris.size());
      // The minimum of two shared trigrams matters for short words: one of three gives a share of
      // 0.33, which would pass a near_share of 0.3 by itself.
      if (best < 2 || share < near_share) continue;
      OracleNear candidate{id, share, sqlite3_column_double(s->get(), 1), best_word};
      // try_emplace leaves an existing entry alone. It is replaced only by a higher share, or by
      // an equal share with a lower bm25; on a full tie the earlier query word stays.
      auto [it, inserted] = kept.try_emplace(id, candidate);
      if (!inserted && (candidate.share > it->second.share ||
                        (candidate.share == it->second.share && candidate.bm25 < it->second.bm25))) {
        it->second = candidate;
      }
    }
  }
  for (const auto& [id, match] : kept) out.near.push_back(match);
  // The map yields its entries in no fixed order, so the comparison must end in the unique id to
  // give one exact order. The cut to near_max has to follow the sort, or it would keep arbitrary
  // matches.
  std::sort(out.near.begin(), out.near.end(), [](const OracleNear& a, const OracleNear& b) {
    if (a.share != b.share) return a.share > b.share;
    if (a.bm25 != b.bm25) return a.bm25 < b.bm25;
    return a.id < b.id;
  });
  if (out.near.size() > near_max) out.near.resize(near_max);
  return out;
}

// FTS5's snippet of one passage, asked of the word index itself for that passage alone.
std::string word_snippet(sqlite3* db, const std::string& expression, std::int64_t id) {
  // Column -1 lets FTS5 choose the column, and 24 is the longest snippet in tokens. The expression
  // must be the one used for the search, since it decides which words are marked.
  auto s = Statement::prepare(db,
                              "SELECT snippet(passages_word, -1, '\x02', '\x03', '…', 24) FROM passages_word "
                              "WHERE passages_word MATCH ?1 AND rowid = ?2");
  s->bind(1, expression).bind(2, id);
  EXPECT_TRUE(*s->step()) << id;
  return s->column_text(0).value_or("(null)");
}

// Returns the text between the first U+0002 and the first U+0003. In "the lighthose report" with
// the word marked, the marks are at 4 and 14, so 9 characters are taken from position 5.
std::string marked_word(const std::string& snippet) {
  const auto start = snippet.find('\x02');
  const auto end = snippet.find('\x03');
  return snippet.substr(start + 1, end - start - 1);
}

// Runs one request through handle_search and compares it with the oracle. A failed ASSERT leaves
// only this helper, so the caller's loop goes on with the next query.
void expect_same(sqlite3* db, const std::string& q, const Options& options) {
  const Oracle want = oracle(db, q, options);
  json params = {{"q", q}, {"limit", 100}, {"near_share", options.near_share},
                 {"common_floor", options.common_floor}, {"filters", options.filters}};
  if (options.by_date) params["sort"] = "date";
  auto got = handle_search(db, params);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["hit_count"], want.hit_count);
  EXPECT_EQ((*got)["meeting_count"], want.meetings.size());
  EXPECT_EQ((*got)["dropped"], json(want.dropped));
  // `meeting_count` counts all meetings found while `hits` stops at the requested 100. The sizes
  // are asserted because the loops below index both sides by the same position.
  ASSERT_EQ((*got)["hits"].size(), std::min<std::size_t>(100, want.meetings.size()));
  for (std::size_t i = 0; i < (*got)["hits"].size(); ++i) {
    const json& item = (*got)["hits"][i];
    EXPECT_EQ(item["meeting"]["id"], want.meetings[i]) << i;
    const auto& ids = want.passages.at(want.meetings[i]);
    // At most three passages are listed for each meeting and `more` counts the rest: 5 matches
    // give 3 passages and a `more` of 2.
    ASSERT_EQ(item["passages"].size(), std::min<std::size_t>(3, ids.size()));
    for (std::size_t k = 0; k < item["passages"].size(); ++k) {
      EXPECT_EQ(item["passages"][k]["passage"], ids[k]);
      EXPECT_EQ(item["passages"][k]["snippet"], word_snippet(db, want.expression, ids[k])) << ids[k];
    }
    EXPECT_EQ(item["more"], ids.size() > 3 ? ids.size() - 3 : 0);
  }
  ASSERT_EQ((*got)["near"].size(), want.near.size());
  for (std::size_t i = 0; i < want.near.size(); ++i) {
    const json& item = (*got)["near"][i];
    EXPECT_EQ(item["passage"]["passage"], want.near[i].id) << i;
    // Compared without tolerance: the search has to arrive at exactly the same double as the
    // oracle's division.
    EXPECT_EQ(item["share"].get<double>(), want.near[i].share) << i;
    EXPECT_EQ(marked_word(item["passage"]["snippet"]), want.near[i].word) << i;
  }
}

TEST(SearchOracle, SameAnswerAsTheUnoptimisedRules) {
  QueryIndex index;
  const char* words[] = {"manage",  "management", "managed",  "manager", "managers",
                         "roadmap", "roadmaps",   "mapping",  "road",    "plan",
                         "planned", "planning",   "budget",   "budgets", "receive",
                         "recipe",  "meeting",    "meetings", "team",    "the",
                         "a",       "café",       "cafe",     "Ångström", "naïve"};
  // The fixed seed gives the same number sequence in each run, so a failure can be repeated.
  // Adding or removing a draw changes everything generated after it.
  std::mt19937 rng(7);
  for (int m = 0; m < 60; ++m) {
    std::vector<std::string> lines;
    for (int l = 0, n = 1 + static_cast<int>(rng() % 6); l < n; ++l) {
      std::string line;
      for (int w = 0, k = 1 + static_cast<int>(rng() % 7); w < k; ++w) {
        line += std::string(w ? " " : "") + words[rng() % std::size(words)];
      }
      lines.push_back(line);
    }
    std::string notes;
    for (const auto& line : lines) notes += "[10:00:00] " + line + "\n";
    // Dates are just 0 to 4 milliseconds, so the 60 meetings share five values and many dates are
    // equal.
    FixtureMeeting meeting{"m" + std::to_string(m), words[rng() % std::size(words)],
                           static_cast<std::int64_t>(rng() % 5)};
    meeting.files = {{"notes.txt", notes}};
    index.add(meeting);
  }
  auto db = index.open_reader();

  const char* queries[] = {"managment",        "roadmapp plan",    "managers budgett",
                           "recieve meetng",   "cafe",             "planing roadmaps",
                           "the managment",    "\"road\" mapping", "naive angstrom",
                           "manage"};
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    expect_same(db.get(), q, {});
  }
}

// Hundreds of meetings of look-alike words with many ties: equal dates, passages that repeat one
// another (equal bm25), words in nearly every passage (the common-term rule at a low floor),
// filters that keep part of the meetings, and the date order.
TEST(SearchOracle, SameAnswerOnALargerCorpusWithFiltersDatesAndTheCommonRule) {
  QueryIndex index;
  // "the" is listed three times among 36 entries, so about one drawn word in twelve is "the".
  const char* words[] = {"manage",  "management", "managed",  "manager",  "managers", "roadmap",
                         "roadmaps", "mapping",   "road",     "plan",     "planned",  "planning",
                         "budget",  "budgets",    "receive",  "recipe",   "meeting",  "meetings",
                         "meet",    "team",       "teams",    "the",      "the",      "the",
                         "a",       "café",       "cafe",     "Ångström", "naïve",    "naive",
                         "customer", "customers", "release",  "released", "review",   "reviewer"};
  const char* names[] = {"Ann", "Anna", "Bob", "Carla", "Dan"};
  std::mt19937 rng(11);
  for (int m = 0; m < 320; ++m) {
    std::string transcript;
    const int lines = 1 + static_cast<int>(rng() % 14);
    for (int l = 0; l < lines; ++l) {
      std::string line;
      if (rng() % 5 == 0) {
        line = "the team meeting";  // the same passage text again and again: bm25 ties
      } else {
        for (int w = 0, k = 1 + static_cast<int>(rng() % 9); w < k; ++w) {
          line += std::string(w ? " " : "") + words[rng() % std::size(words)];
        }
      }
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "[10:%02d:%02d] ", l / 60, (l * 7) % 60);
      transcript += stamp + line + "\n";
    }
    FixtureMeeting meeting{"m" + std::to_string(1000 + m), std::string(words[rng() % std::size(words)]) + " " +
                                                               words[rng() % std::size(words)],
                           static_cast<std::int64_t>(rng() % 12) * 86'400'000};
    // About a quarter of the meetings have no length, so the min_length filter also meets missing
    // values.
    meeting.length_s = rng() % 4 == 0 ? std::nullopt : std::optional<std::int64_t>(rng() % 3600);
    meeting.kind = rng() % 3 == 0 ? MeetingKind::upload : MeetingKind::live;
    for (int p = 0, n = static_cast<int>(rng() % 3); p < n; ++p) {
      meeting.people.push_back({names[(m + p) % std::size(names)], PersonRole::participant});
    }
    meeting.files = {{"transcript.txt", transcript}, {"notes.txt", "[10:00:00] " + std::string(words[m % std::size(words)]) + "\n"}};
    index.add(meeting);
  }
  auto db = index.open_reader();
  // Makes sure the corpus is large enough for the variants with a floor of 100 or 0 to reach the
  // common-term rule.
  ASSERT_GT(query_count(db.get(), "SELECT count(*) FROM passages"), 400);

  const char* queries[] = {"managment",      "the meeting",        "the managment",  "team meeting budgett",
                           "\"road\" mapping", "planing roadmaps",   "cafe",           "manage",
                           "meet",           "\"the team\" review", "naive angstrom", "the",
                           "customer releas", "recieve"};
  // Variant 0 keeps the defaults; the others change the order, the filters, the floor or the near
  // share.
  std::vector<Options> variants(6);
  variants[1].by_date = true;
  variants[2].filters = {{"person", "an"}, {"min_length", 600}};
  variants[3].filters = {{"kind", "upload"}};
  variants[3].by_date = true;
  variants[4].common_floor = 100;
  variants[5].near_share = 0.3;
  variants[5].common_floor = 0;
  // Meeting dates are whole days from 0 to 11, so some can fall exactly on the bounds at day 3 and
  // day 9.
  variants[5].filters = {{"from", 3 * 86'400'000}, {"to", 9 * 86'400'000}};
  for (const char* q : queries) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      SCOPED_TRACE(std::string(q) + " variant " + std::to_string(v));
      expect_same(db.get(), q, variants[v]);
    }
  }
}

// A word of the query in most passages, as in a long meeting history where everyone says it: its
// trigrams lead mostly to passages that the word search found already. Beside it, misspellings of
// it in passages without it (near matches that must still be found), words that share only some
// of its trigrams, and long passages whose snippets are cut around the best window.
TEST(SearchOracle, SameAnswerWhereACommonWordFillsMostPassages) {
  QueryIndex index;
  const char* words[] = {"lighthouse", "lighthouse", "lighthouse", "ferry",   "ferry",    "harbour",
                         "chart",      "about",      "our",        "should",  "the",      "a",
                         "light",      "house",      "keeper",     "harbours", "ferryman", "report"};
  const char* misspelt[] = {"lighthose", "ligthouse", "Lighthouses", "lihgthouse", "harbor", "fery",
                            "lighthoüse", "LIGHTHOUSE-keeper"};
  std::mt19937 rng(23);
  // Captures the generator by reference, so each sentence continues the one random sequence.
  auto sentence = [&](int n) {
    std::string line;
    for (int w = 0; w < n; ++w) line += std::string(w ? " " : "") + words[rng() % std::size(words)];
    return line;
  };
  for (int m = 0; m < 120; ++m) {
    std::string transcript;
    for (int l = 0, lines = 3 + static_cast<int>(rng() % 10); l < lines; ++l) {
      std::string line = sentence(2 + static_cast<int>(rng() % 30));
      // About one line in nine is replaced by a short one with a misspelling. The sentence above
      // has been drawn by then, so its draws are used up either way.
      if (rng() % 9 == 0) line = std::string("the ") + misspelt[rng() % std::size(misspelt)] + " report";
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "[10:%02d:%02d] ", l / 60, (l * 7) % 60);
      transcript += stamp + line + "\n";
    }
    std::string summary;
    for (int p = 0, paragraphs = static_cast<int>(rng() % 3); p < paragraphs; ++p) {
      // A paragraph has 35 to 122 words, more than the 24 tokens of a word snippet, so the choice
      // of window matters.
      summary += sentence(20 + static_cast<int>(rng() % 40)) + ". " + sentence(10 + static_cast<int>(rng() % 30)) +
                 ": " + sentence(5 + static_cast<int>(rng() % 20)) + ".\n\n";
    }
    FixtureMeeting meeting{"m" + std::to_string(2000 + m), sentence(1 + static_cast<int>(rng() % 4)),
                           static_cast<std::int64_t>(rng() % 9) * 86'400'000};
    meeting.length_s = static_cast<std::int64_t>(rng() % 3600);
    meeting.files = {{"transcript.txt", transcript}};
    if (!summary.empty()) meeting.files.push_back({"summary_en.txt", summary});
    index.add(meeting);
  }
  auto db = index.open_reader();

  // The same words appear in both orders because near matches are merged word by word, and the
  // outcome must follow the oracle whichever word comes first.
  const char* queries[] = {"lighthouse",       "lighthouse ferry", "ferry lighthouse", "harbour",
                           "harbour lighthouse chart", "lighthous", "\"lighthouse ferry\" harbour",
                           "keeper lighthouse", "Lighthouse"};
  std::vector<Options> variants(4);
  variants[1].by_date = true;
  variants[2].filters = {{"min_length", 1800}};
  variants[3].common_floor = 10;
  variants[3].near_share = 0.3;
  for (const char* q : queries) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      SCOPED_TRACE(std::string(q) + " variant " + std::to_string(v));
      expect_same(db.get(), q, variants[v]);
    }
  }
}

// The word is in every passage but one, which misspells it once: the misspelling alone shares
// some of the word's trigrams with no other passage, and it must still come as a near match.
TEST(SearchOracle, SameAnswerWhenOnePassageMisspellsAWordFoundEverywhere) {
  QueryIndex index;
  const char* fillers[] = {"ferry", "boat", "crew", "dock", "tide", "wave", "sea", "port"};
  std::mt19937 rng(5);
  for (int m = 0; m < 40; ++m) {
    std::string notes;
    for (int l = 0; l < 6; ++l) {
      // "lighthose" holds 5 of the 8 trigrams of "lighthouse" (lig, igh, ght, hth, tho), a share
      // of 0.625, which is above the default 0.5.
      std::string line = m == 17 && l == 3 ? "the lighthose report" : "the lighthouse";
      for (int w = 0, n = static_cast<int>(rng() % 6); w < n; ++w) line += std::string(" ") + fillers[rng() % std::size(fillers)];
      notes += "[10:00:0" + std::to_string(l) + "] " + line + "\n";
    }
    // The title shares no trigram with "lighthouse" or "ferry", so it cannot add a near match of
    // its own.
    FixtureMeeting meeting{"m" + std::to_string(100 + m), "Crossing", static_cast<std::int64_t>(m % 4)};
    meeting.files = {{"notes.txt", notes}};
    index.add(meeting);
  }
  auto db = index.open_reader();
  for (const char* q : {"lighthouse", "ferry lighthouse", "lighthouse ferry"}) {
    SCOPED_TRACE(q);
    // Checks the oracle first: if it found no near match, the comparison below could pass with two
    // empty lists and prove nothing.
    ASSERT_EQ(oracle(db.get(), q).near.size(), 1u);
    expect_same(db.get(), q, {});
  }
}

}  // namespace
}  // namespace zonte::index
