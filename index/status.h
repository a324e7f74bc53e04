#pragma once
// The "status" method: always a result, with or without a read connection.

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "index/state.h"

namespace zonte::index {

inline constexpr const char* program_version = "0.1.0";

// The search settings' defaults, as "status" reports them.
nlohmann::json default_search_settings();

// `db` is the reader's read connection or nullptr.
nlohmann::json handle_status(SharedState& shared, sqlite3* db);

}  // namespace zonte::index
