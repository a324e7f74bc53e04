#pragma once
// Thin ownership around the SQLite C API: a connection handle, a prepared statement, and the
// error value that keeps SQLite's result code (a damaged database is told by its primary code).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace zonte::index {

struct SqlError {
  int code = SQLITE_ERROR;  // the extended result code as SQLite gave it
  std::string message;

  int primary() const { return code & 0xff; }
  // SQLITE_CORRUPT or SQLITE_NOTADB: the file is damaged, which triggers the recovery.
  bool damaged() const { return primary() == SQLITE_CORRUPT || primary() == SQLITE_NOTADB; }
};

// Takes the connection's current error.
SqlError sql_error(sqlite3* db, int code);

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens `path` with the given SQLITE_OPEN_* flags; SQLITE_OPEN_NOMUTEX is always added (each
// connection stays on one thread). Extended result codes are switched on.
std::expected<DbHandle, SqlError> open_database(const std::string& path, int flags);

// Runs a batch of statements without results.
std::expected<void, SqlError> exec(sqlite3* db, const char* sql);

class Statement {
 public:
  static std::expected<Statement, SqlError> prepare(sqlite3* db, std::string_view sql);

  // Binds are 1-based like SQLite's. They fail only on misuse, reported at step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_null(int index);

  // true: a row is ready; false: done.
  std::expected<bool, SqlError> step();
  // Steps to the end, for statements without rows.
  std::expected<void, SqlError> run();
  void reset();

  std::int64_t column_int64(int col) const;
  bool column_is_null(int col) const;
  // The column as text (NULL gives nullopt); `column_type` tells SQLite's storage class.
  std::optional<std::string> column_text(int col) const;
  int column_type(int col) const;

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// A query whose first row's column 0 is a count; any failure gives `fallback`.
std::int64_t query_count(sqlite3* db, std::string_view sql, std::int64_t fallback = 0);

// Reads a signed 64-bit decimal: optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace zonte::index
