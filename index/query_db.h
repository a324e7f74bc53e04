#pragma once
// What the read handlers share on top of the SQLite wrapper: a statement cache that lives for
// one request (so a page of 500 summaries prepares its two statements once) or one scan, bound
// filter values, and column readers that treat a column of an unexpected type as a database
// failure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/list_filters.h"
#include "index/sqlite.h"

namespace zonte::index {

class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement for `sql`, reset and without bindings.
  std::expected<Statement*, SqlError> get(const std::string& sql);
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  std::unordered_map<std::string, Statement> statements_;
};

// Binds `values` from placeholder `first` on; returns the next free placeholder number.
int bind_values(Statement& stmt, int first, const std::vector<SqlValue>& values);

// Typed column reads: a storage class other than the one expected fails like SQLite's
// SQLITE_MISMATCH, so a damaged row never turns into a wrong answer.
std::expected<std::int64_t, SqlError> int_column(const Statement& stmt, int col);
std::expected<std::optional<std::int64_t>, SqlError> optional_int_column(const Statement& stmt,
                                                                         int col);
std::expected<std::string, SqlError> text_column(const Statement& stmt, int col);
std::expected<std::optional<std::string>, SqlError> optional_text_column(const Statement& stmt,
                                                                         int col);
double double_column(const Statement& stmt, int col);

// The failure of a query that must yield a row and yielded none.
SqlError no_rows_error();

// Registers the FTS5 auxiliary function `name` on the connection once: a later call for the same
// name does nothing, since registering twice would add a second copy.
std::expected<void, SqlError> ensure_fts5_function(sqlite3* db, const char* name, fts5_extension_function function);

}  // namespace zonte::index
