/*
 * Builds the status result from three sources: the database, the file sizes on disk and the shared
 * fields. Queries and stat calls finish before the shared-state lock is taken, so slow disk work
 * never holds up other threads. The counts may therefore be slightly older than the run state
 * beside them.
 */
#include "index/status.h"

#include <sys/stat.h>

#include "index/sqlite.h"

namespace zonte::index {

namespace {

std::int64_t file_size(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined counts as 0, so an absent -wal adds nothing to the total.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

json last_read_at(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT value FROM meta WHERE key = 'last_read_at'");
  if (!stmt) return nullptr;
  auto row = stmt->step();
  // A failed step, no row and a value not stored as text all give null.
  if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) return nullptr;
  auto value = parse_i64(stmt->column_text(0).value_or(""));
  return value ? json(*value) : json(nullptr);
}

}  // namespace

json default_search_settings() {
  return {{"near_share", 0.5}, {"near_min_pieces", 2}, {"near_max", 10}, {"common_floor", 2000},
          {"common_share", 0.05}};
}

json handle_status(SharedState& shared, sqlite3* db) {
  json read_at = nullptr;
  std::int64_t meetings = 0;
  std::int64_t passages = 0;
  // Without a connection the counts stay 0 and the read time null, while the rest is still filled
  // in.
  if (db) {
    read_at = last_read_at(db);
    meetings = query_count(db, "SELECT count(*) FROM meetings");
    passages = query_count(db, "SELECT count(*) FROM passages");
  }
  const std::string index = shared.index_path().native();
  std::int64_t bytes = file_size(index) + file_size(index + "-wal");

  return shared.with([&](SharedFields& f) {
    json progress = nullptr;
    // Stays null unless progress is set; 3 of 10 gives done 3, total 10.
    if (f.progress) progress = {{"done", f.progress->done}, {"total", f.progress->total}};
    return json{
        {"state", run_state_word(f.run_state)},
        {"version", program_version},
        {"index_version", index_version},
        {"sqlite", sqlite3_libversion()},
        {"meetings", meetings},
        {"passages", passages},
        {"bytes", bytes},
        {"opened", f.opened ? json(*f.opened) : json(nullptr)},
        {"events_read", f.events_read},
        {"last_scan", f.last_scan},
        {"last_read_at", read_at},
        {"progress", progress},
        {"settings", default_search_settings()},
    };
  });
}

}  // namespace zonte::index
