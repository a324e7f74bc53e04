/*
 * Turns SQLite's C calls into owned handles and error values. A statement goes from prepare
 * through bind to step or run; columns are read while a row is ready, and reset readies it for
 * another round. Failures of opening, exec, prepare and step pass through one function that picks
 * the most exact code, while the count helper swallows them into its fallback. The integer parser
 * at the end needs no database.
 */
#include "index/sqlite.h"

#include <charconv>
#include <limits>

namespace zonte::index {

// The connection's extended code is used only if its low byte agrees with `code`. For example, 266
// & 0xff is 10, so 266 is kept for a code of 10 but dropped for a code of 21.
SqlError sql_error(sqlite3* db, int code) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  int extended = db ? sqlite3_extended_errcode(db) : code;
  // errcode of the connection can lag behind a code returned by a call that has no connection.
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  return SqlError{extended, message ? message : ""};
}

std::expected<DbHandle, SqlError> open_database(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands out a connection even when opening fails, so it is owned before the
  // check; the error is still read from it before it closes.
  DbHandle db(raw);
  if (rc != SQLITE_OK) return std::unexpected(sql_error(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

// SQLite stops at the first statement that fails. Earlier ones in the batch keep their effect
// unless a transaction around them is rolled back.
std::expected<void, SqlError> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  SqlError error = sql_error(db, rc);
  if (message) {
    error.message = message;
    sqlite3_free(message);
  }
  return std::unexpected(std::move(error));
}

std::expected<Statement, SqlError> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so `sql` needs no terminating zero. With no tail pointer, anything after
  // the first statement is silently ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(sql_error(db, rc));
  }
  // Blank or comment-only SQL compiles without error to a null statement.
  if (!raw) return std::unexpected(SqlError{SQLITE_MISUSE, "empty statement"});
  return Statement(raw);
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // step().
  sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_.get(), index);
  return *this;
}

std::expected<bool, SqlError> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sql_error(sqlite3_db_handle(stmt_.get()), rc));
}

std::expected<void, SqlError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The result is ignored because it only repeats the error of the last step. Resetting alone
  // would keep the old bindings; once cleared, a parameter not bound again reads as NULL.
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }

bool Statement::column_is_null(int col) const { return column_type(col) == SQLITE_NULL; }

int Statement::column_type(int col) const { return sqlite3_column_type(stmt_.get(), col); }

std::optional<std::string> Statement::column_text(int col) const {
  if (column_is_null(col)) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt_.get(), col);
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its length.
  int size = sqlite3_column_bytes(stmt_.get(), col);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t query_count(sqlite3* db, std::string_view sql, std::int64_t fallback) {
  if (!db) return fallback;
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fallback;
  auto row = stmt->step();
  if (!row || !*row) return fallback;
  // A NULL in column 0 reads as 0 here, not as `fallback`.
  return stmt->column_int64(0);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Checked after one sign is removed, so "+-5" and "5 " are both refused.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Accumulate as unsigned so that the lowest value still fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > max + 1) return std::nullopt;
    // For "-9223372036854775808" the magnitude is max + 1, which has no positive signed form to
    // negate, so the minimum is returned directly. Without the minus sign the same digits are
    // refused below.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > max) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace zonte::index
