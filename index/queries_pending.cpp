// Stands in for the query module until it lands: every read method fails as "internal".
// Delete this file when search.cpp / list.cpp / the meeting and lines files define the handlers.
#include "index/queries.h"

namespace zonte::index {

namespace {
QueryResult not_built() { return std::unexpected(QueryFailure{QueryFailure::Kind::other, {}, "not built"}); }
}  // namespace

QueryResult handle_list_meetings(sqlite3*, const nlohmann::json&) { return not_built(); }
QueryResult handle_search(sqlite3*, const nlohmann::json&) { return not_built(); }
QueryResult handle_get_meeting(sqlite3*, const nlohmann::json&) { return not_built(); }
QueryResult handle_read_lines(sqlite3*, const nlohmann::json&) { return not_built(); }

}  // namespace zonte::index
