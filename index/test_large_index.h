#pragma once
// Test support: an index file big enough that its meetings table spans many pages, closed cleanly.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "index/sqlite.h"
#include "index/store.h"

namespace zonte::index::testing {

inline void make_large_index(const std::filesystem::path& index_path) {
  auto store = open_index(index_path, 100);
  ASSERT_TRUE(store);
  for (int i = 0; i < 400; ++i) {
    auto stmt = Statement::prepare(store->db(),
        "INSERT INTO meetings VALUES (?1, 't', 0, 'meta', NULL, 1, 'live', 0, 0, 0, 1, NULL, NULL, 0, 'f', 0)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, "meeting-" + std::to_string(i) + std::string(200, 'x'));
    ASSERT_TRUE(stmt->run());
  }
}

}  // namespace zonte::index::testing
