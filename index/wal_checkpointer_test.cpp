// Checkpoints beside the writer on a real index file: the log stays short while the writer
// commits, the data reaches the database file, and the writer's own checkpoints come back.
#include "index/wal_checkpointer.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "index/store.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

namespace fs = std::filesystem;

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

class WalCheckpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index(dir_.path() / "meetings.sqlite");
    ASSERT_TRUE(opened) << opened.error().what;
    store_ = std::move(*opened);
    insert_ = Statement::prepare(store_.db(), "INSERT INTO meta (key, value) VALUES (?1, ?2)").value();
    page_ = static_cast<std::uintmax_t>(query_count(store_.db(), "PRAGMA page_size", 0));
    ASSERT_GT(page_, 0u);
  }

  // `commits` transactions of one row of four pages each (about five pages of the log apiece).
  void commit_rows(int commits) {
    const std::string value(4 * page_, 'x');
    for (int i = 0; i < commits; ++i) {
      insert_->reset();
      insert_->bind(1, std::string_view("k" + std::to_string(next_++))).bind(2, std::string_view(value));
      ASSERT_TRUE(insert_->run());
      wal_peak_ = std::max(wal_peak_, size_of(wal()));
    }
  }

  fs::path file() const { return store_.index_path; }
  fs::path wal() const { return fs::path(store_.index_path.native() + "-wal"); }

  testing::TempDir dir_;
  IndexStore store_;
  std::optional<Statement> insert_;
  int next_ = 0;
  std::uintmax_t page_ = 0;
  std::uintmax_t wal_peak_ = 0;
};

TEST_F(WalCheckpoints, KeepTheLogShortAndHandBackToTheWritersOwn) {
  constexpr int pages = 20;
  const std::uintmax_t start_size = size_of(file());
  {
    auto own = open_checkpoint_connection(store_);
    ASSERT_TRUE(own) << own.error().message;
    // Opening it must not analyze the still empty tables: the writer's planner would take those
    // figures for the whole scan.
    EXPECT_EQ(query_count(store_.db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_stat1'", -1), 0);
    auto checkpointer = WalCheckpointer::start(store_.db(), std::move(*own), pages);
    ASSERT_TRUE(checkpointer) << checkpointer.error().message;
    // 400 commits write about 2,000 pages: without checkpoints the log would hold them all.
    commit_rows(400);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((*checkpointer)->completed() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE((*checkpointer)->completed(), 1u);
  }
  const std::uintmax_t page = page_;
  // The log starts again once a checkpoint has caught up: it never held more than the wait
  // limit (four times the threshold), one commit past it and a round's worth of slack.
  EXPECT_LT(wal_peak_, (8 * pages + 40) * page) << "log grew to " << wal_peak_;
  EXPECT_GT(size_of(file()), start_size + 1000 * page) << "the rows did not reach the file";

  // Dropped: the writer's own automatic checkpoints (1,000 pages) keep the log bounded again,
  // and the writer no longer calls into the dropped object.
  wal_peak_ = 0;
  commit_rows(600);
  EXPECT_LT(wal_peak_, 1200 * page) << "log grew to " << wal_peak_;
  EXPECT_EQ(query_count(store_.db(), "SELECT count(*) FROM meta WHERE key LIKE 'k%'", -1), 1000);
  auto check = Statement::prepare(store_.db(), "PRAGMA integrity_check");
  ASSERT_TRUE(check);
  ASSERT_TRUE(check->step().value_or(false));
  EXPECT_EQ(check->column_text(0).value_or(""), "ok");
}

TEST_F(WalCheckpoints, ALogGrownPastItsLimitShrinksWhenItStartsAgain) {
  const std::uintmax_t page = page_;
  {
    // An open read transaction keeps every checkpoint from catching up, so the log only grows.
    auto reader = open_read_connection(store_);
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_TRUE(exec(reader->db(), "BEGIN; SELECT count(*) FROM meta;"));
    commit_rows(600);
    EXPECT_GT(size_of(wal()), 2000 * page);
    ASSERT_TRUE(exec(reader->db(), "COMMIT"));
  }
  // Once a checkpoint has caught up, the next commits start the log again from its beginning.
  ASSERT_TRUE(exec(store_.db(), "PRAGMA wal_checkpoint(PASSIVE)"));
  commit_rows(2);
  EXPECT_LE(size_of(wal()), std::uintmax_t{4} << 20) << "the log kept its peak size";
  EXPECT_EQ(query_count(store_.db(), "SELECT count(*) FROM meta WHERE key LIKE 'k%'", -1), 602);
}

}  // namespace
}  // namespace zonte::index
