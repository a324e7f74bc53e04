#pragma once
// The time one read may hold the reader thread. The reader answers requests one at a time, so a
// query that runs long (a hostile search, a huge index) would hold up every read behind it; past
// the budget SQLite stops the statement that runs (SQLITE_INTERRUPT) and the read gives up.

#include <chrono>

#include <sqlite3.h>

namespace zonte::index {

// A search of two or three very common words over 10,000 dense meetings takes about 1.2 s on a
// quiet machine; this leaves it room on a loaded one.
inline constexpr std::chrono::milliseconds read_budget{2000};

// Holds `db` to `budget` from now until it is destroyed.
class ReadBudget {
 public:
  ReadBudget(sqlite3* db, std::chrono::steady_clock::duration budget);
  ~ReadBudget();
  ReadBudget(const ReadBudget&) = delete;
  ReadBudget& operator=(const ReadBudget&) = delete;

  // True once the budget has stopped a statement.
  bool spent() const { return spent_; }

 private:
  static int check(void* self);
  sqlite3* db_;
  std::chrono::steady_clock::time_point deadline_;
  bool spent_ = false;
};

}  // namespace zonte::index
