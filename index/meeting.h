#pragma once
// "get_meeting": what the index holds about one meeting apart from its passages.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "index/query_db.h"

namespace zonte::index {

// None when the meeting is not indexed.
std::expected<std::optional<nlohmann::json>, SqlError> meeting_details(StatementCache& cache,
                                                                       const std::string& id);

}  // namespace zonte::index
