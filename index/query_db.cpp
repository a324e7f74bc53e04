/*
 * Runs SQL for the read handlers and turns SQLite's results into typed values or errors. A handler
 * gets a statement from the cache, binds its filter values, steps it and reads each column through
 * a checked reader. A failure comes back as an SqlError value. The FTS5 registration stands apart
 * and works on the connection itself.
 */
#include "index/query_db.h"

#include <variant>

namespace zonte::index {
namespace {

// SQLite can return a null column name when memory runs out, hence the "?".
SqlError mismatch(const Statement& stmt, int col) {
  const char* name = sqlite3_column_name(stmt.get(), col);
  return SqlError{SQLITE_MISMATCH, std::string("unexpected type in column ") + (name ? name : "?")};
}

}  // namespace

// The returned pointer stays good as the cache grows, because unordered_map does not move its
// elements. Asking for the same SQL again resets that one statement, so finish reading its rows
// first.
std::expected<Statement*, SqlError> StatementCache::get(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) {
    it->second.reset();
    return &it->second;
  }
  auto stmt = Statement::prepare(db_, sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto [it, inserted] = statements_.emplace(sql, std::move(*stmt));
  return &it->second;
}

// With `first` 3 and two values, placeholders 3 and 4 are bound and 5 is returned.
int bind_values(Statement& stmt, int first, const std::vector<SqlValue>& values) {
  int index = first;
  for (const SqlValue& value : values) {
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
      stmt.bind(index++, *n);
    } else {
      stmt.bind(index++, std::get<std::string>(value));
    }
  }
  return index;
}

// The type is checked before the read because SQLite converts silently: the text "abc" would read
// as 0.
std::expected<std::int64_t, SqlError> int_column(const Statement& stmt, int col) {
  if (stmt.column_type(col) != SQLITE_INTEGER) return std::unexpected(mismatch(stmt, col));
  return stmt.column_int64(col);
}

std::expected<std::optional<std::int64_t>, SqlError> optional_int_column(const Statement& stmt,
                                                                         int col) {
  const int type = stmt.column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>{};
  if (type != SQLITE_INTEGER) return std::unexpected(mismatch(stmt, col));
  return std::optional<std::int64_t>{stmt.column_int64(col)};
}

std::expected<std::string, SqlError> text_column(const Statement& stmt, int col) {
  if (stmt.column_type(col) != SQLITE_TEXT) return std::unexpected(mismatch(stmt, col));
  return *stmt.column_text(col);
}

std::expected<std::optional<std::string>, SqlError> optional_text_column(const Statement& stmt,
                                                                         int col) {
  const int type = stmt.column_type(col);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(stmt, col));
  return stmt.column_text(col);
}

// Unchecked, unlike the readers above: SQLite converts the value, and NULL gives 0.0.
double double_column(const Statement& stmt, int col) {
  return sqlite3_column_double(stmt.get(), col);
}

SqlError no_rows_error() { return SqlError{SQLITE_DONE, "query returned no rows"}; }

std::expected<void, SqlError> ensure_fts5_function(sqlite3* db, const char* name, fts5_extension_function function) {
  if (sqlite3_get_clientdata(db, name)) return {};
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    // FTS5 hands out its interface by writing to this bound address when the statement is stepped.
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    rc = sqlite3_step(stmt);
    rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) return std::unexpected(sql_error(db, rc));
  if (!api || api->iVersion < 2) return std::unexpected(SqlError{SQLITE_ERROR, "FTS5 is missing"});
  rc = api->xCreateFunction(api, name, nullptr, function, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sql_error(db, rc));
  // A marker on the connection itself, keyed by the function's name.
  static int marker = 0;
  // Set only after the registration succeeded, so a failed call can be repeated. Only the address
  // matters, and a static needs no destructor.
  sqlite3_set_clientdata(db, name, &marker, nullptr);
  return {};
}

}  // namespace zonte::index
