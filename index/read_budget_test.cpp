// The time bound of one read on a real SQLite connection: a statement that would run for hours is
// stopped once the budget is spent, and the connection answers the next read as before.
#include <gtest/gtest.h>

#include "index/read_budget.h"

namespace zonte::index {
namespace {

using namespace std::chrono_literals;

// Counts to a number no read reaches in a day.
int run_endless_count(sqlite3* db) {
  return sqlite3_exec(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000000000) "
                      "SELECT count(*) FROM n",
                      nullptr, nullptr, nullptr);
}

TEST(ReadBudget, StopsAStatementPastTheBudgetAndLeavesTheConnectionUsable) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    ReadBudget budget(db, 50ms);
    EXPECT_EQ(run_endless_count(db), SQLITE_INTERRUPT);
    EXPECT_TRUE(budget.spent());
  }
  {
    // A read within its budget is not touched.
    ReadBudget budget(db, 1h);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(budget.spent());
  }
  // With no budget held the connection has no handler left over from the last one.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
}  // namespace zonte::index
