// The search against a literal, unoptimised reading of its rules: every word match ordered in
// SQL by FTS5's own bm25, every row of the full trigram query scored with FTS5's own bm25.
// The answers must agree exactly, ties included, on a corpus made of look-alike words.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "index/queries.h"
#include "index/query_test_fixture.h"
#include "index/search.h"
#include "index/search_terms.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::FixtureMeeting;
using testing::QueryIndex;

struct OracleNear {
  std::int64_t id;
  double share;
  double bm25;
  std::string word;
};

struct Oracle {
  std::vector<std::string> meetings;  // groups in order
  std::map<std::string, std::vector<std::int64_t>> passages;
  std::size_t hit_count = 0;
  std::vector<OracleNear> near;
};

Oracle oracle(sqlite3* db, const std::string& q, double near_share = 0.5) {
  Oracle out;
  const auto terms = tokenize_query(q);
  const std::string expr = word_match_expression(terms, {});
  std::unordered_set<std::int64_t> found;
  if (!expr.empty()) {
    auto s = Statement::prepare(
        db,
        "SELECT p.id, p.meeting_id, m.date_ms, bm25(passages_word, 10.0, 1.0) AS score FROM "
        "passages_word JOIN passages p ON p.id = passages_word.rowid JOIN meetings m ON m.id = "
        "p.meeting_id WHERE passages_word MATCH ? AND 1 = 1 ORDER BY score, p.id");
    s->bind(1, expr);
    while (*s->step()) {
      const std::string m = *s->column_text(1);
      if (!out.passages.contains(m)) out.meetings.push_back(m);
      out.passages[m].push_back(s->column_int64(0));
      found.insert(s->column_int64(0));
      ++out.hit_count;
    }
  }
  std::unordered_map<std::int64_t, OracleNear> kept;
  for (const std::string& w : near_words(terms, {})) {
    const auto tris = distinct_trigrams(w);
    auto s = Statement::prepare(
        db,
        "SELECT p.id, bm25(passages_fuzzy), COALESCE(p.title, p.body, '') FROM passages_fuzzy "
        "JOIN passages p ON p.id = passages_fuzzy.rowid JOIN meetings m ON m.id = p.meeting_id "
        "WHERE passages_fuzzy MATCH ? AND 1 = 1");
    s->bind(1, trigram_match_expression(tris));
    while (*s->step()) {
      const std::int64_t id = s->column_int64(0);
      if (found.contains(id)) continue;
      const std::string text = *s->column_text(2);
      std::size_t best = 0;
      std::string best_word;
      for (const WordSpan& span : split_words(text)) {
        const std::string word = text.substr(span.start, span.end - span.start);
        const auto word_tris = distinct_trigrams(word);
        std::size_t shared = 0;
        for (const auto& tri : tris) {
          shared += std::find(word_tris.begin(), word_tris.end(), tri) != word_tris.end();
        }
        if (shared > best) best = shared, best_word = word;
      }
      const double share = static_cast<double>(best) / static_cast<double>(tris.size());
      if (best < 2 || share < near_share) continue;
      OracleNear candidate{id, share, sqlite3_column_double(s->get(), 1), best_word};
      auto [it, inserted] = kept.try_emplace(id, candidate);
      if (!inserted && (candidate.share > it->second.share ||
                        (candidate.share == it->second.share && candidate.bm25 < it->second.bm25))) {
        it->second = candidate;
      }
    }
  }
  for (const auto& [id, match] : kept) out.near.push_back(match);
  std::sort(out.near.begin(), out.near.end(), [](const OracleNear& a, const OracleNear& b) {
    if (a.share != b.share) return a.share > b.share;
    if (a.bm25 != b.bm25) return a.bm25 < b.bm25;
    return a.id < b.id;
  });
  if (out.near.size() > near_max) out.near.resize(near_max);
  return out;
}

std::string marked_word(const std::string& snippet) {
  const auto start = snippet.find('\x02');
  const auto end = snippet.find('\x03');
  return snippet.substr(start + 1, end - start - 1);
}

TEST(SearchOracle, SameAnswerAsTheUnoptimisedRules) {
  QueryIndex index;
  const char* words[] = {"manage",  "management", "managed",  "manager", "managers",
                         "roadmap", "roadmaps",   "mapping",  "road",    "plan",
                         "planned", "planning",   "budget",   "budgets", "receive",
                         "recipe",  "meeting",    "meetings", "team",    "the",
                         "a",       "café",       "cafe",     "Ångström", "naïve"};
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
    const Oracle want = oracle(db.get(), q);
    auto got = handle_search(db.get(), json{{"q", q}, {"limit", 100}});
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["hit_count"], want.hit_count);
    ASSERT_EQ((*got)["hits"].size(), want.meetings.size());
    for (std::size_t i = 0; i < want.meetings.size(); ++i) {
      const json& item = (*got)["hits"][i];
      EXPECT_EQ(item["meeting"]["id"], want.meetings[i]);
      const auto& ids = want.passages.at(want.meetings[i]);
      ASSERT_EQ(item["passages"].size(), std::min<std::size_t>(3, ids.size()));
      for (std::size_t k = 0; k < item["passages"].size(); ++k) {
        EXPECT_EQ(item["passages"][k]["passage"], ids[k]);
      }
      EXPECT_EQ(item["more"], ids.size() > 3 ? ids.size() - 3 : 0);
    }
    ASSERT_EQ((*got)["near"].size(), want.near.size());
    for (std::size_t i = 0; i < want.near.size(); ++i) {
      const json& item = (*got)["near"][i];
      EXPECT_EQ(item["passage"]["passage"], want.near[i].id) << i;
      EXPECT_EQ(item["share"].get<double>(), want.near[i].share) << i;
      EXPECT_EQ(marked_word(item["passage"]["snippet"]), want.near[i].word) << i;
    }
  }
}

}  // namespace
}  // namespace zonte::index
