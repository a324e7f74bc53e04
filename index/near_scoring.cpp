#include "index/near_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace zonte::index {
namespace {

constexpr const char* function_name = "zonte_phrase_counts";

// zonte_phrase_counts(table, n): the table's row and token totals, the row's token count and
// the instances of each of the first n phrases in the row, as native 64-bit integers.
// With a third argument, a NearSkip: a row that it passes over gives NULL at once, before its
// positions are read, and so does a plain-ASCII row holding too few of the phrases to matter.
void phrase_counts(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                   sqlite3_value** args) {
  NearSkip* skip = n_args > 1 ? static_cast<NearSkip*>(sqlite3_value_pointer(args[1], near_skip_pointer_type))
                              : nullptr;
  std::size_t at = PassageMap::npos;
  if (skip) {
    const sqlite3_int64 rowid = api->xRowid(fts);
    bool pass_over = skip->found && find_ascending(*skip->found, rowid, skip->found_hint) != PassageMap::npos;
    if (!pass_over && skip->map) {
      at = skip->map->find(rowid, skip->hint);
      pass_over = skip->allowed && (at == PassageMap::npos || !(*skip->allowed)[skip->map->meeting_of[at]]);
    }
    if (pass_over) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  const int phrases = n_args > 0 ? std::max(0, sqlite3_value_int(args[0])) : 0;
  std::vector<std::int64_t> local;
  std::vector<std::int64_t>& out = skip ? skip->scratch : local;
  out.assign(3 + static_cast<std::size_t>(phrases), 0);
  // Each phrase's positions on their own: the same instances that FTS5's instance array holds,
  // without merging them into position order.
  int rc = SQLITE_OK;
  std::size_t present = 0;
  for (int phrase = 0; rc == SQLITE_OK && phrase < phrases; ++phrase) {
    Fts5PhraseIter iter;
    int column = -1, offset = 0;
    std::int64_t& n = out[3 + static_cast<std::size_t>(phrase)];
    rc = api->xPhraseFirst(fts, phrase, &iter, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &iter, &column, &offset)) ++n;
    if (n > 0) ++present;
  }
  // In ASCII text no word holds more of the phrases than the row does: too few rule the row out
  // before its size is read.
  if (rc == SQLITE_OK && skip && skip->least > 0 && present < skip->least && at != PassageMap::npos &&
      skip->map->text_kind[at] == PassageMap::TextKind::ascii) {
    sqlite3_result_null(ctx);
    return;
  }
  // The totals stay the same for the whole walk: read once.
  if (skip && skip->totals_read) {
    out[0] = skip->rows;
    out[1] = skip->tokens;
  } else {
    sqlite3_int64 rows = 0, tokens = 0;
    if (rc == SQLITE_OK) rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    out[0] = rows;
    out[1] = tokens;
    if (rc == SQLITE_OK && skip) {
      skip->rows = out[0];
      skip->tokens = out[1];
      skip->totals_read = true;
    }
  }
  int row_tokens = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &row_tokens);
  out[2] = row_tokens;
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_blob64(ctx, out.data(), out.size() * sizeof(sqlite3_int64), SQLITE_TRANSIENT);
}

}  // namespace

std::expected<void, SqlError> ensure_phrase_counts(sqlite3* db) { return ensure_fts5_function(db, function_name, phrase_counts); }

PhraseCounts decode_phrase_counts(const void* blob, int bytes, std::size_t phrases) {
  PhraseCounts counts;
  counts.hits.assign(phrases, 0);
  const std::size_t have = bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(std::int64_t) : 0;
  std::vector<std::int64_t> values(have);
  if (have) std::memcpy(values.data(), blob, have * sizeof(std::int64_t));
  if (have > 0) counts.rows = values[0];
  if (have > 1) counts.tokens = values[1];
  if (have > 2) counts.row_tokens = values[2];
  for (std::size_t i = 0; i < phrases && 3 + i < have; ++i) counts.hits[i] = values[3 + i];
  return counts;
}

double fts5_bm25(const PhraseCounts& counts, const std::vector<std::int64_t>& docs_with) {
  // The same operations in the same order as FTS5's bm25(), so equal inputs give equal bits.
  const double k1 = 1.2;
  const double b = 0.75;
  const std::int64_t n_row = counts.rows;
  const double avgdl = static_cast<double>(counts.tokens) / static_cast<double>(n_row);
  const double D = static_cast<double>(counts.row_tokens);
  double score = 0.0;
  for (std::size_t i = 0; i < docs_with.size(); ++i) {
    const std::int64_t n_hit = docs_with[i];
    double idf = std::log((static_cast<double>(n_row - n_hit) + 0.5) / (static_cast<double>(n_hit) + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    const double freq = i < counts.hits.size() ? static_cast<double>(counts.hits[i]) : 0.0;
    score += idf * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / avgdl)));
  }
  return -1.0 * score;
}

std::vector<std::size_t> rarest(const std::vector<std::int64_t>& docs_with, std::size_t keep) {
  std::vector<std::size_t> order(docs_with.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return docs_with[a] < docs_with[b]; });
  order.resize(std::min(keep, order.size()));
  std::sort(order.begin(), order.end());
  return order;
}

}  // namespace zonte::index
