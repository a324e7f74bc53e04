#pragma once
// The checked params of one "search" request and the search settings.

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "index/list_filters.h"

namespace zonte::index {

// The search settings; "status" reports these defaults.
inline constexpr double default_near_share = 0.5;
inline constexpr std::uint64_t near_min_pieces = 2;
inline constexpr std::size_t near_max = 10;
inline constexpr std::uint64_t default_common_floor = 2000;
inline constexpr double common_share = 0.05;
// The longest question "search" takes. Near matching costs one trigram count per distinct
// trigram of each word, a few milliseconds each on a large index: 256 characters keep that well
// under a second, and a longer query is refused where it is read rather than run.
inline constexpr std::size_t max_query_chars = 256;
inline constexpr std::size_t max_query_terms = 32;

enum class SearchSort { relevance, date };

struct SearchParams {
  std::string q;
  SearchSort sort = SearchSort::relevance;
  std::uint64_t limit = 20;
  ListFilters filters;
  double near_share = default_near_share;
  std::uint64_t common_floor = default_common_floor;
};

std::expected<SearchParams, ParamsRefused> parse_search_params(const nlohmann::json& params);

}  // namespace zonte::index
