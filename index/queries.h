#pragma once
// The read methods the reader thread calls, one per method, each on the reader's own read-only
// connection. `params` is always a JSON object; for get_meeting the reader has already checked
// that params["id"] is a string.
//
// Implemented by the query module (search.cpp, list.cpp, meeting.cpp, lines.cpp).

#include <expected>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "index/sqlite.h"

namespace zonte::index {

// How a read handler fails. The reader maps: invalid_params -> "invalid_params" (the reason is
// dropped, never sent); not_found -> "not_found"; database -> "unavailable" plus recovery when
// `sql.damaged()`, else "internal"; other -> "internal".
struct QueryFailure {
  enum class Kind { invalid_params, not_found, database, other } kind = Kind::other;
  SqlError sql;        // for Kind::database
  std::string reason;  // for invalid_params: an explanatory text, never sent
};

using QueryResult = std::expected<nlohmann::json, QueryFailure>;

inline QueryFailure refused_params(std::string reason) {
  return {QueryFailure::Kind::invalid_params, {}, std::move(reason)};
}
inline QueryFailure not_found() { return {QueryFailure::Kind::not_found, {}, {}}; }
inline QueryFailure database_failure(SqlError error) {
  return {QueryFailure::Kind::database, std::move(error), {}};
}

QueryResult handle_list_meetings(sqlite3* db, const nlohmann::json& params);
QueryResult handle_search(sqlite3* db, const nlohmann::json& params);
QueryResult handle_get_meeting(sqlite3* db, const nlohmann::json& params);
QueryResult handle_read_lines(sqlite3* db, const nlohmann::json& params);

}  // namespace zonte::index
