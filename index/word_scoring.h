#pragma once
// FTS5's bm25 of the word search (title weighted 10, body 1), computed bit for bit as FTS5's own
// bm25() computes it, but with each passage's length and meeting taken from the passage map
// instead of a statement per match, and with the passages of meetings that the filters leave
// out given NULL before they are scored.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "index/passage_map.h"

namespace zonte::index {

// The state of one walk over the word matches, bound to zonte_word_score as a pointer.
struct WordScoring {
  const PassageMap* map = nullptr;
  const std::vector<char>* allowed = nullptr;  // per meeting of the map; null: every meeting
  // The MATCH expression of the walk: with the map's state it identifies each phrase's row
  // count, which is then counted once per state instead of once per search.
  const std::string* expression = nullptr;
  std::size_t hint = 0;
  bool ready = false;
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;
};

inline constexpr const char* word_scoring_pointer_type = "zonte_word_scoring";

// Registers the FTS5 function zonte_word_score(passages_word, scoring) on the connection once.
std::expected<void, SqlError> ensure_word_score(sqlite3* db);

}  // namespace zonte::index
