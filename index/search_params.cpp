/*
 * Turns the JSON params of a search request into a checked SearchParams, starting from the
 * struct's defaults and overwriting them member by member. The first bad member ends the parse
 * with its reason, except the two tuning values, which keep their defaults instead.
 */
#include "index/search_params.h"

#include "index/search_terms.h"

namespace zonte::index {

std::expected<SearchParams, ParamsRefused> parse_search_params(const nlohmann::json& params) {
  if (!params.is_object()) return std::unexpected(ParamsRefused{"params is not an object"});
  SearchParams p;
  bool have_q = false;
  for (const auto& [key, v] : params.items()) {
    if (key == "q") {
      if (!v.is_string()) return std::unexpected(ParamsRefused{"q is not a string"});
      p.q = v.get<std::string>();
      // Checked before tokenizing, so the cut into terms runs only on a query of bounded length.
      if (char_count(p.q) > max_query_chars) return std::unexpected(ParamsRefused{"q is too long"});
      if (tokenize_query(p.q).size() > max_query_terms) return std::unexpected(ParamsRefused{"q has too many terms"});
      have_q = true;
    } else if (key == "sort") {
      if (v == "relevance") {
        p.sort = SearchSort::relevance;
      } else if (v == "date") {
        p.sort = SearchSort::date;
      } else {
        return std::unexpected(ParamsRefused{"sort is not relevance or date"});
      }
    } else if (key == "limit") {
      const auto limit = json_u64(v);
      if (!limit || *limit == 0) {
        return std::unexpected(ParamsRefused{"limit is not a whole number above 0"});
      }
      // A limit of 250 becomes 100 rather than a refusal.
      p.limit = std::min<std::uint64_t>(*limit, 100);
    } else if (key == "filters") {
      auto filters = parse_list_filters(v);
      if (!filters) return std::unexpected(filters.error());
      p.filters = std::move(*filters);
    } else if (key == "near_share") {
      if (v.is_number()) {
        const double share = v.get<double>();
        // A share outside this range, or one that is not a number, is ignored and leaves 0.5 in
        // place.
        if (share > 0.0 && share <= 1.0) p.near_share = share;
      }
    } else if (key == "common_floor") {
      if (const auto floor = json_u64(v); floor && *floor <= 1'000'000'000) p.common_floor = *floor;
    } else {
      return std::unexpected(ParamsRefused{"unknown member " + key});
    }
  }
  // Presence is tracked apart from the text because an empty q is accepted.
  if (!have_q) return std::unexpected(ParamsRefused{"q is missing"});
  return p;
}

}  // namespace zonte::index
