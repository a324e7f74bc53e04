#pragma once
// "search": word matches ranked by bm25 and grouped by meeting, near matches through the
// trigram index, and the common-term rule.

#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "index/query_db.h"
#include "index/search_params.h"

namespace zonte::index {

// The client drops answer lines over 16,842,752 bytes (and reports a time-out). A search result
// is kept at or under this many bytes of JSON, leaving room for the envelope.
inline constexpr std::size_t search_answer_cap = 0xFF0000;

// Near snippets show the matched word with at most this many bytes of its passage on each side.
inline constexpr std::size_t near_snippet_context = 1000;

struct SearchLimits {
  std::size_t answer_cap = search_answer_cap;
  std::size_t snippet_context = near_snippet_context;
};

std::expected<nlohmann::json, SqlError> search(StatementCache& cache, const SearchParams& params,
                                               const SearchLimits& limits = {});

// The near snippet: the text around [start, end) with the word set between U+0002 and U+0003,
// cut to `context` bytes on each side (at character boundaries, with "…" where cut).
std::string near_snippet(std::string_view text, std::size_t start, std::size_t end,
                         std::size_t context);

}  // namespace zonte::index
