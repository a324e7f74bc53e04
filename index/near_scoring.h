#pragma once
// Scoring of near matches without walking every passage that shares one trigram with a near
// word: a passage can only be a near match when one of its words holds `least` of the word's t
// trigrams, so it must hold one of the t - least + 1 rarest ones. The trigram query is narrowed
// to those, and the bm25 that FTS5 would give the passage under the full query of all t
// trigrams is computed here from the passage's own counts, bit for bit as FTS5 computes it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "index/passage_map.h"
#include "index/query_db.h"

namespace zonte::index {

// What zonte_phrase_counts passes over, bound as a pointer of type near_skip_pointer_type: the
// word matches (ascending ids) and, with filters, the passages of meetings that do not pass.
struct NearSkip {
  const std::vector<std::int64_t>* found = nullptr;
  const PassageMap* map = nullptr;
  const std::vector<char>* allowed = nullptr;  // per meeting of the map; null: all pass
  std::size_t hint = 0;
  std::size_t found_hint = 0;  // rows come in ascending order: each lookup starts where the last ended
  // A row of plain-ASCII text (as the map learnt it) holding fewer than `least` of the phrases
  // is passed over too; 0 passes none over for that.
  std::size_t least = 0;
  // Filled in by the walk itself.
  bool totals_read = false;
  std::int64_t rows = 0;
  std::int64_t tokens = 0;
  std::vector<std::int64_t> scratch;
};
inline constexpr const char* near_skip_pointer_type = "zonte_near_skip";

// Registers the FTS5 function "zonte_phrase_counts" on the connection once.
std::expected<void, SqlError> ensure_phrase_counts(sqlite3* db);

// What zonte_phrase_counts(table, n) gives for one row.
struct PhraseCounts {
  std::int64_t rows = 0;          // rows of the table
  std::int64_t tokens = 0;        // tokens of the table, all columns
  std::int64_t row_tokens = 0;    // tokens of this row, all columns
  std::vector<std::int64_t> hits; // instances of each of the first n phrases in this row
};
PhraseCounts decode_phrase_counts(const void* blob, int bytes, std::size_t phrases);

// FTS5's bm25 with every column weighted 1: `docs_with` holds, per phrase, the number of rows
// that contain it.
double fts5_bm25(const PhraseCounts& counts, const std::vector<std::int64_t>& docs_with);

// The indexes of the `keep` trigrams with the fewest rows (ties: earlier first).
std::vector<std::size_t> rarest(const std::vector<std::int64_t>& docs_with, std::size_t keep);

}  // namespace zonte::index
