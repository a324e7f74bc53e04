// find_ascending against a plain binary search, for walks in ascending order with hits and
// misses (as the near-match skip makes them) and for a walk that starts again lower down.
#include "index/passage_map.h"

#include <algorithm>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zonte::index
