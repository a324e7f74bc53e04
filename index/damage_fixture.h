#pragma once
// Test support: damages "meetings.sqlite" under a running program the way a bad disk would,
// so that the next read of a meeting table fails with SQLITE_CORRUPT.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace zonte::index::testing {

// Overwrites every page except the schema page and the pages of `meta`, then commits a small
// change to `meta` through the write-ahead log, which makes every open connection drop its
// cached pages at its next read.
inline bool damage_meeting_tables(const std::filesystem::path& index) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
  sqlite3_busy_timeout(db, 5000);
  std::int64_t page_size = 0;
  std::int64_t page_count = 0;
  std::set<std::int64_t> keep{1};
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const char* sql : {"PRAGMA page_size", "PRAGMA page_count",
                          "SELECT rootpage FROM sqlite_schema WHERE tbl_name = 'meta'"}) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) ok = false;
    while (ok && sqlite3_step(stmt) == SQLITE_ROW) {
      const std::int64_t value = sqlite3_column_int64(stmt, 0);
      if (std::string(sql) == "PRAGMA page_size") page_size = value;
      else if (std::string(sql) == "PRAGMA page_count") page_count = value;
      else keep.insert(value);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  if (!ok || page_size == 0 || page_count < 3) return false;
  {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(static_cast<std::size_t>(page_size), '\xFF');
    for (std::int64_t page = 2; page <= page_count; ++page) {
      if (keep.contains(page)) continue;
      file.seekp((page - 1) * page_size);
      file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    if (!file) return false;
  }
  if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
  sqlite3_busy_timeout(db, 5000);
  ok = sqlite3_exec(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('poke', '1')", nullptr, nullptr,
                    nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace zonte::index::testing
