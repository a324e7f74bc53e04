#pragma once
// The object that stands for one meeting in every answer that shows meetings.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "index/query_db.h"

namespace zonte::index {

// A meeting id without a `meetings` row is a failure (the no-rows error), not an empty answer.
std::expected<nlohmann::json, SqlError> summarize_meeting(StatementCache& cache,
                                                          const std::string& id);

}  // namespace zonte::index
