// find_ascending against a plain binary search, for walks in ascending order with hits and
// misses (as the near-match skip makes them) and for a walk that starts again lower down; the
// map kept across commits that leave the passages alone, and built anew after any that may not.
#include "index/passage_map.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "index/meeting_fixture.h"
#include "index/queries.h"
#include "index/scan.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

TEST(FindAscending, AgreesWithABinarySearchOnEveryWalk) {
  const std::vector<std::int64_t> ids = {2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
  const std::vector<std::vector<std::int64_t>> walks = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 987, 988},  // ascending, hits and misses, past the end
      {0, 1000},                                      // below the first and above the last
      {610, 611, 612, 986, 987},                      // long runs of misses between hits
      {233, 2, 377, 3, 1000, 5},                      // going back down restarts the search
  };
  for (const auto& walk : walks) {
    std::size_t hint = 0;
    for (std::int64_t id : walk) {
      const auto expected = std::lower_bound(ids.begin(), ids.end(), id);
      const bool present = expected != ids.end() && *expected == id;
      const std::size_t at = find_ascending(ids, id, hint);
      if (present) {
        EXPECT_EQ(at, static_cast<std::size_t>(expected - ids.begin())) << "id " << id;
      } else {
        EXPECT_EQ(at, PassageMap::npos) << "id " << id;
      }
    }
  }
  std::size_t hint = 0;
  EXPECT_EQ(find_ascending({}, 1, hint), PassageMap::npos);
}

class NoProgress final : public ProgressSink {
 public:
  void report_progress(std::uint64_t, std::uint64_t) override {}
};

class MapAcrossCommits : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_index(dir_.path() / "index" / "meetings.sqlite");
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
    testing::write_two_sided_meeting(events() / "weekly-sync_2025-02-03_090503");
    scan();
    auto reader = open_read_connection(*store_);
    ASSERT_TRUE(reader);
    reader_.emplace(std::move(*reader));
  }

  std::filesystem::path events() const { return dir_.path() / "events"; }

  void scan() {
    NoProgress sink;
    ASSERT_TRUE(scan_events(*store_, events(), kScanTextLimit, sink));
  }

  // The map as a search sees it: the writer's finished count read before the snapshot.
  const PassageMap* map_now() {
    sqlite3* db = reader_->db();
    const std::optional<std::uint64_t> done = passage_writes_of(db)->done.load();
    EXPECT_TRUE(exec(db, "BEGIN"));
    auto map = passage_map(db, done);
    EXPECT_TRUE(exec(db, "COMMIT"));
    EXPECT_TRUE(map);
    return map ? *map : nullptr;
  }

  // A mark that only a map kept from before carries.
  static void mark(const PassageMap* map) { map->text_kind.assign(map->ids.size(), PassageMap::TextKind::other); }
  static bool marked(const PassageMap* map) {
    return !map->text_kind.empty() && map->text_kind[0] == PassageMap::TextKind::other;
  }

  testing::TempDir dir_;
  std::optional<IndexStore> store_;
  std::optional<ReadConnection> reader_;
};

TEST_F(MapAcrossCommits, KeptWhenOnlyOtherRowsChangedAndBuiltAnewOtherwise) {
  const PassageMap* first = map_now();
  ASSERT_NE(first, nullptr);
  const std::size_t passages = first->ids.size();
  ASSERT_GT(passages, 0u);
  mark(first);

  // A rescan of an unchanged folder commits its time of reading, nothing else.
  scan();
  const PassageMap* again = map_now();
  EXPECT_EQ(again, first);
  EXPECT_TRUE(marked(again));

  // A new meeting: its passages are in the next map, and a search finds them.
  testing::write_hosted(events() / "standup_2025-03-01_100000");
  scan();
  const PassageMap* after = map_now();
  EXPECT_FALSE(marked(after));
  EXPECT_GT(after->ids.size(), passages);
  auto answer = handle_search(reader_->db(), {{"q", "standup"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["meeting_count"], 1);
  mark(after);

  // A passage transaction begun before the snapshot and not yet ended: its rows may be in it.
  store_->passage_writes->begun.fetch_add(1);
  ASSERT_TRUE(exec(store_->db(), "UPDATE meta SET value = '1' WHERE key = 'last_read_at'"));
  EXPECT_FALSE(marked(map_now()));
  store_->passage_writes->done.fetch_add(1);
}

// A scan transaction that cannot begin has ended as far as the counts go: after it, a rescan that
// changes no passage keeps the map again, instead of every search building it anew.
TEST_F(MapAcrossCommits, AScanWhoseTransactionFailedToBeginLeavesTheMapKeptAgain) {
  testing::write_hosted(events() / "standup_2025-03-01_100000");
  // The writer's connection is already in a transaction: the new meeting's BEGIN fails.
  ASSERT_TRUE(exec(store_->db(), "BEGIN"));
  NoProgress sink;
  const auto failed = scan_events(*store_, events(), kScanTextLimit, sink);
  ASSERT_TRUE(exec(store_->db(), "ROLLBACK"));
  ASSERT_FALSE(failed);

  scan();
  const PassageMap* map = map_now();
  ASSERT_NE(map, nullptr);
  mark(map);
  scan();
  EXPECT_TRUE(marked(map_now()));
}

// A statement left stepping keeps the snapshot it began with: a search in it must not take the
// writer's later count for that snapshot's.
TEST_F(MapAcrossCommits, AStatementStillSteppingKeepsItsOlderSnapshot) {
  auto open = Statement::prepare(reader_->db(), "SELECT id FROM meetings");
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->step().value_or(false));

  testing::write_hosted(events() / "standup_2025-03-01_100000");
  scan();
  auto before = handle_search(reader_->db(), {{"q", "standup"}});
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["meeting_count"], 0);

  open->reset();
  auto after = handle_search(reader_->db(), {{"q", "standup"}});
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["meeting_count"], 1);
}

}  // namespace
}  // namespace zonte::index
