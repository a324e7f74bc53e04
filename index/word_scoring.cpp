#include "index/word_scoring.h"

#include "index/query_db.h"

#include <cmath>

namespace zonte::index {
namespace {

constexpr const char* function_name = "zonte_word_score";
// The column weights of the word search: title, body.
constexpr double column_weight[] = {10.0, 1.0};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<std::int64_t*>(count);
  return SQLITE_OK;
}

// Once per walk: the average length and each phrase's IDF, exactly as FTS5's bm25 finds them.
int prepare(const Fts5ExtensionApi* api, Fts5Context* fts, WordScoring& scoring) {
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  scoring.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  scoring.idf.assign(static_cast<std::size_t>(phrases), 0.0);
  scoring.freq.assign(static_cast<std::size_t>(phrases), 0.0);
  for (int i = 0; i < phrases; ++i) {
    std::string key;
    if (scoring.expression) key = "p" + std::to_string(i) + ":" + *scoring.expression;
    const auto known = scoring.expression ? scoring.map->match_counts.find(key) : scoring.map->match_counts.end();
    std::int64_t hits = 0;
    if (known != scoring.map->match_counts.end()) {
      hits = known->second;
    } else {
      rc = api->xQueryPhrase(fts, i, &hits, count_row);
      if (rc != SQLITE_OK) return rc;
      if (scoring.expression) {
        if (scoring.map->match_counts.size() >= PassageMap::max_counts) scoring.map->match_counts.clear();
        scoring.map->match_counts.emplace(std::move(key), hits);
      }
    }
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    scoring.idf[static_cast<std::size_t>(i)] = idf;
  }
  scoring.ready = true;
  return SQLITE_OK;
}

void word_score(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                sqlite3_value** args) {
  auto* scoring = n_args > 0 ? static_cast<WordScoring*>(sqlite3_value_pointer(args[0], word_scoring_pointer_type))
                             : nullptr;
  if (!scoring || !scoring->map) {
    sqlite3_result_error(ctx, "zonte_word_score needs its scoring state", -1);
    return;
  }
  const std::size_t at = scoring->map->find(api->xRowid(fts), scoring->hint);
  if (at == PassageMap::npos) {
    // The map and the full-text index are read in one transaction: a match that the map does
    // not know means that the two disagree.
    sqlite3_result_error_code(ctx, SQLITE_CORRUPT);
    return;
  }
  if (scoring->allowed && !(*scoring->allowed)[scoring->map->meeting_of[at]]) {
    sqlite3_result_null(ctx);
    return;
  }
  int rc = scoring->ready ? SQLITE_OK : prepare(api, fts, *scoring);
  const double k1 = 1.2;
  const double b = 0.75;
  std::vector<double>& freq = scoring->freq;
  std::fill(freq.begin(), freq.end(), 0.0);
  // Each phrase's positions in this row, phrase by phrase: the same lists that FTS5's instance
  // array merges (in position order, which costs more than the whole score), and sums of the
  // weights 10 and 1 are exact in any order.
  for (std::size_t phrase = 0; rc == SQLITE_OK && phrase < freq.size(); ++phrase) {
    Fts5PhraseIter iter;
    int column = -1, offset = 0;
    rc = api->xPhraseFirst(fts, static_cast<int>(phrase), &iter, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &iter, &column, &offset)) {
      freq[phrase] += column < 2 ? column_weight[column] : 1.0;
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  const double D = static_cast<double>(scoring->map->tokens[at]);
  double score = 0.0;
  for (std::size_t i = 0; i < freq.size(); ++i) {
    score += scoring->idf[i] * ((freq[i] * (k1 + 1.0)) / (freq[i] + k1 * (1 - b + b * D / scoring->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

std::expected<void, SqlError> ensure_word_score(sqlite3* db) { return ensure_fts5_function(db, function_name, word_score); }

}  // namespace zonte::index
