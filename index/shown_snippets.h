#pragma once
// The word snippets of the passages a search shows, made by FTS5's own snippet() on a small
// in-memory copy of just those passages. A snippet depends only on its passage's text and the
// query's matches in it, so the copy gives the same text as the word index would; asking the word
// index instead walks the whole match list of every term again (a common word's is hundreds of
// thousands of passages long), or opens every term's segments again for each passage.

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/query_db.h"

namespace zonte::index {

// Snippet of each passage of `ids` that `expression` matches, keyed by passage id. The copy lives
// with the read connection and holds only the passages of the last call.
std::expected<std::unordered_map<std::int64_t, std::string>, SqlError> shown_snippets(
    StatementCache& cache, const std::vector<std::int64_t>& ids, const std::string& expression);

}  // namespace zonte::index
