/*
 * Builds snippets for a handful of passages by copying their text into a small FTS5 table in
 * memory and running the search expression there. The copy is attached to the read connection as
 * client data, so the first call creates it and later calls refill it. Each call empties and fills
 * the table in one transaction, then queries it. Errors come back as values, and the first one
 * ends the call.
 */
#include "index/shown_snippets.h"

#include <memory>
#include <optional>
#include <utility>

#include "index/store.h"

namespace zonte::index {
namespace {

constexpr const char* client_key = "zonte_shown_snippets";

struct Copy {
  DbHandle db;
};

void drop_copy(void* copy) { delete static_cast<Copy*>(copy); }

// The word index's tokenizer as the schema declares it, so that the copy cuts and folds words
// exactly as the word index does.
std::string word_tokenizer() {
  const std::string_view table = "passages_word USING fts5(";
  const std::string_view key = "tokenize=\"";
  // The search for the key starts at the table's own declaration, so a tokenizer declared earlier
  // for another table is not picked up. With the key found at 200, its 10 characters put start at
  // 210, and a closing quote at 223 gives 13 characters.
  const std::size_t at = meetings_schema.find(key, meetings_schema.find(table));
  const std::size_t start = at + key.size();
  return std::string(meetings_schema.substr(start, meetings_schema.find('"', start) - start));
}

std::expected<sqlite3*, SqlError> copy_of(sqlite3* db) {
  // A copy already attached is reused, so its table is created once per read connection.
  if (auto* kept = static_cast<Copy*>(sqlite3_get_clientdata(db, client_key))) return kept->db.get();
  auto opened = open_database(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!opened) return std::unexpected(opened.error());
  const std::string create = "CREATE VIRTUAL TABLE shown USING fts5(title, body, tokenize=\"" + word_tokenizer() + "\")";
  if (auto made = exec(opened->get(), create.c_str()); !made) return std::unexpected(made.error());
  auto copy = std::make_unique<Copy>(Copy{std::move(*opened)});
  sqlite3* handle = copy->db.get();
  // The read connection owns the copy from here and closes it with itself.
  if (sqlite3_set_clientdata(db, client_key, copy.get(), drop_copy) != SQLITE_OK) {
    return std::unexpected(SqlError{SQLITE_NOMEM, "cannot keep the snippet copy"});
  }
  copy.release();
  return handle;
}

template <typename T>
std::unexpected<SqlError> fail(const std::expected<T, SqlError>& failed) {
  return std::unexpected(failed.error());
}

// Fills the copy with the passages of `ids` (title and body as the word index reads them).
std::expected<void, SqlError> fill(StatementCache& cache, sqlite3* copy, const std::vector<std::int64_t>& ids) {
  // Rows of the previous call must go first: they could match the new expression, and inserting a
  // rowid that is still present fails. For the same reason `ids` must not repeat an id.
  if (auto emptied = exec(copy, "DELETE FROM shown"); !emptied) return emptied;
  auto insert = Statement::prepare(copy, "INSERT INTO shown(rowid, title, body) VALUES (?1, ?2, ?3)");
  if (!insert) return fail(insert);
  auto read = cache.get("SELECT title, body FROM passages WHERE id = ?1");
  if (!read) return fail(read);
  for (std::int64_t id : ids) {
    Statement& r = **read;
    r.bind(1, id);
    auto row = r.step();
    if (!row) return fail(row);
    // An id without a passage fails the whole call instead of being skipped.
    if (!*row) return std::unexpected(no_rows_error());
    auto title = optional_text_column(r, 0);
    if (!title) return fail(title);
    auto body = optional_text_column(r, 1);
    if (!body) return fail(body);
    // SQLite refuses new binds on a statement that has been stepped and not reset.
    r.reset();
    insert->bind(1, id);
    if (*title) insert->bind(2, **title); else insert->bind_null(2);
    if (*body) insert->bind(3, **body); else insert->bind_null(3);
    if (auto done = insert->run(); !done) return done;
    insert->reset();
  }
  return {};
}

}  // namespace

std::expected<std::unordered_map<std::int64_t, std::string>, SqlError> shown_snippets(
    StatementCache& cache, const std::vector<std::int64_t>& ids, const std::string& expression) {
  std::unordered_map<std::int64_t, std::string> snippets;
  if (ids.empty()) return snippets;
  auto copy = copy_of(cache.db());
  if (!copy) return fail(copy);
  if (auto begun = exec(*copy, "BEGIN"); !begun) return fail(begun);
  auto filled = fill(cache, *copy, ids);
  // A failed fill is rolled back, which leaves the rows of the previous call, and its error is
  // reported whatever the rollback gives.
  if (auto ended = exec(*copy, filled ? "COMMIT" : "ROLLBACK"); filled && !ended) return fail(ended);
  if (!filled) return fail(filled);
  // Column -1 lets FTS5 choose between title and body; the control characters mark where a match
  // begins and ends.
  auto stmt = Statement::prepare(
      *copy, "SELECT rowid, snippet(shown, -1, '\x02', '\x03', '…', 24) FROM shown WHERE shown MATCH ?1");
  if (!stmt) return fail(stmt);
  Statement& s = *stmt;
  s.bind(1, expression);
  for (;;) {
    auto row = s.step();
    if (!row) return fail(row);
    if (!*row) break;
    auto snippet = text_column(s, 1);
    if (!snippet) return fail(snippet);
    // Passages that the expression does not match get no entry, so a caller can't expect every id
    // in the map.
    snippets.emplace(s.column_int64(0), std::move(*snippet));
  }
  return snippets;
}

}  // namespace zonte::index
