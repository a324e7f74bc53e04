#pragma once
// The "filters" object that "list_meetings" and "search" share: its checks and the SQL
// condition it becomes. Values always travel as bound parameters; only fixed texts are joined.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zonte::index {

struct ListFilters {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  std::optional<std::int64_t> min_length;
  std::optional<std::int64_t> max_length;
  std::optional<bool> has_photos;
  std::optional<bool> has_screenshots;
  std::optional<std::string> person;
  std::optional<std::string> kind;
};

using SqlValue = std::variant<std::int64_t, std::string>;

struct FilterSql {
  std::string condition;  // over `meetings m`; "1 = 1" without filters
  std::vector<SqlValue> values;  // in placeholder order
};

// A refusal carries a reason for tests and logs; the wire never sees it.
struct ParamsRefused {
  std::string reason;
};

std::expected<ListFilters, ParamsRefused> parse_list_filters(const nlohmann::json& value);

FilterSql filters_to_where(const ListFilters& filters);

// A JSON integer that fits in signed 64 bits (no fraction, no exponent).
std::optional<std::int64_t> json_i64(const nlohmann::json& value);
// A JSON integer of 0 or more that fits in unsigned 64 bits.
std::optional<std::uint64_t> json_u64(const nlohmann::json& value);

}  // namespace zonte::index
