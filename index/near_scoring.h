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

#include "index/query_db.h"

namespace zonte::index {

// The pointer type under which zonte_phrase_counts takes its set of passage ids to pass over
// (an ascending std::vector<std::int64_t>, bound with sqlite3_bind_pointer).
inline constexpr const char* skip_set_pointer_type = "zonte_skip_set";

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
