#pragma once
// "list_meetings": a filtered, sorted page of meeting summaries with the total that match.

#include <cstdint>
#include <expected>

#include <nlohmann/json.hpp>

#include "index/list_filters.h"
#include "index/query_db.h"

namespace zonte::index {

enum class ListSort { date, length, images };
enum class ListOrder { asc, desc };

struct ListParams {
  ListFilters filters;
  std::uint32_t limit = 100;
  std::int64_t offset = 0;
  ListSort sort = ListSort::date;
  ListOrder order = ListOrder::desc;
};

inline constexpr std::uint32_t list_limit_max = 500;

std::expected<ListParams, ParamsRefused> parse_list_params(const nlohmann::json& params);

std::expected<nlohmann::json, SqlError> list_meetings(StatementCache& cache,
                                                      const ListParams& params);

}  // namespace zonte::index
