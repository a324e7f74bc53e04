// The quick check of a kept index runs once the program answers: the first requests after a
// start are not kept waiting by it, and a file it finds damaged is still replaced.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "index/store.h"
#include "index/test_child.h"
#include "index/test_large_index.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::Child;
using testing::TempDir;

// The test build beside this test, whose check waits for the file named after "--hold-check".
std::filesystem::path check_hold_program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "zonte_index_check_hold";
}

std::vector<std::string> index_args(const TempDir& dir) {
  return {"--events", (dir.path() / "events").string(), "--index", (dir.path() / "index/meetings.sqlite").string()};
}

json answer(Child& child) {
  auto line = child.out_line();
  return line ? json::parse(*line) : json("no answer");
}

TEST(StartCheck, FirstRequestsAreAnsweredWhileTheCheckHasNotEnded) {
  TempDir dir;
  testing::make_large_index(dir.path() / "index/meetings.sqlite");
  if (::testing::Test::HasFatalFailure()) return;
  const auto release = dir.path() / "release-check";
  std::vector<std::string> args{"--hold-check", release.string()};
  for (auto& a : index_args(dir)) args.push_back(a);
  Child child(args, check_hold_program());
  ASSERT_EQ(child.err_line(), "zonte-index: start opened=kept");

  ASSERT_TRUE(child.write(R"({"jsonrpc":"2.0","id":1,"method":"list_meetings","params":{"limit":5}})" "\n"
                          R"({"jsonrpc":"2.0","id":2,"method":"list_meetings","params":{"limit":5,"offset":395}})" "\n"
                          R"({"jsonrpc":"2.0","id":3,"method":"status"})" "\n"));
  for (int id = 1; id <= 3; ++id) {
    const json got = answer(child);
    ASSERT_TRUE(got.is_object()) << "request " << id << " was not answered while the check waits";
    EXPECT_EQ(got["id"], id);
    EXPECT_TRUE(got.contains("result")) << got.dump();
    if (id < 3) EXPECT_EQ(got["result"]["meetings"].size(), 5u) << got.dump();
    if (id == 3) EXPECT_EQ(got["result"]["opened"], "kept");
  }
  EXPECT_FALSE(std::filesystem::exists(release));  // the check was still held for every answer

  std::ofstream(release) << "go";
  EXPECT_EQ(child.err_line(), "zonte-index: check ok");
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
}

// Damage that only the check finds: the file opens as kept (its header is sound), and once the
// check has run the index is the new, empty one, reported as "damaged", and answers again.
TEST(StartCheck, DamageTheCheckFindsReplacesTheFile) {
  TempDir dir;
  const auto index_path = dir.path() / "index/meetings.sqlite";
  testing::make_large_index(index_path);
  if (::testing::Test::HasFatalFailure()) return;
  {
    // Most meetings go, and their pages join the free list; then the list's first page goes bad.
    // Opening reads no free page (the statistics are current, so nothing is analysed and no page
    // is taken from the list); the check walks the list.
    auto db = open_database(index_path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(exec(db->get(), "DELETE FROM meetings WHERE rowid % 4 != 0; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  {
    std::string bytes;
    {
      std::ifstream in(index_path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
    ASSERT_GT(bytes.size(), 100u);
    const std::size_t page = byte(16) << 8 | byte(17);
    ASSERT_GT(bytes.size(), 10 * page);
    const std::size_t trunk = byte(32) << 24 | byte(33) << 16 | byte(34) << 8 | byte(35);
    ASSERT_GT(trunk, 1u) << "no free page";
    for (std::size_t i = (trunk - 1) * page; i < trunk * page; ++i) bytes[i] = '\xFF';
    std::ofstream(index_path, std::ios::binary | std::ios::trunc) << bytes;
  }

  Child child(index_args(dir));
  ASSERT_EQ(child.err_line(), "zonte-index: start opened=kept");
  ASSERT_EQ(child.err_line(), "zonte-index: check damaged");
  json status;
  for (int id = 1; id < 2000; ++id) {
    ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"status"})"));
    status = answer(child)["result"];
    if (status["opened"] == "damaged") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status["opened"], "damaged");
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["meetings"], 0);
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":"list","method":"list_meetings","params":{}})"));
  const json listed = answer(child);
  EXPECT_TRUE(listed.contains("result")) << listed.dump();
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
}

// A read meets damage while the check, already reading the same file, is held: the read's
// recovery replaces the file first. What the check then finds in the old file, damage or an
// error, must change nothing: the new index stays in use, and nothing is logged about the old one.
TEST(StartCheck, ACheckOverlappingTheRecoveryOfDamageAReadMetChangesNothing) {
  TempDir dir;
  const auto index_path = dir.path() / "index/meetings.sqlite";
  testing::make_large_index(index_path);
  if (::testing::Test::HasFatalFailure()) return;
  {
    // Current statistics, so that opening analyses nothing.
    auto db = open_database(index_path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(exec(db->get(), "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  {
    // A leaf page of the meetings table in the middle goes bad (the table's row, not the id
    // index's, is followed by its title 't'): opening reads only the first leaf and the root,
    // every full listing reads it.
    std::string bytes;
    {
      std::ifstream in(index_path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    const std::size_t page = static_cast<std::size_t>(static_cast<unsigned char>(bytes[16])) << 8 |
                             static_cast<unsigned char>(bytes[17]);
    const std::size_t row = bytes.find("meeting-200" + std::string(200, 'x') + "t");
    ASSERT_NE(row, std::string::npos);
    const std::size_t start = row / page * page;
    for (std::size_t i = start; i < start + page; ++i) bytes[i] = '\xFF';
    std::ofstream(index_path, std::ios::binary | std::ios::trunc) << bytes;
  }

  const auto release = dir.path() / "release-check";
  std::vector<std::string> args{"--hold-check-inside", release.string()};
  for (auto& a : index_args(dir)) args.push_back(a);
  Child child(args, check_hold_program());
  ASSERT_EQ(child.err_line(), "zonte-index: start opened=kept");

  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":"meets","method":"list_meetings","params":{}})"));
  const json met = answer(child);
  EXPECT_EQ(met["error"]["message"], "unavailable") << met.dump();
  EXPECT_EQ(child.err_line(), "zonte-index: error unavailable");
  json status;
  for (int id = 1; id < 2000; ++id) {
    ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"status"})"));
    status = answer(child)["result"];
    if (status["opened"] == "damaged") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(status["opened"], "damaged") << "the read's damage was not recovered";

  // The check goes on in the old file, and ends.
  std::ofstream(release) << "go";
  std::vector<std::string> logged;
  std::optional<std::string> line;
  while ((line = child.err_line()) && *line != "check-hold: check ended") logged.push_back(*line);
  ASSERT_TRUE(line) << "the check did not end";
  EXPECT_EQ(logged, std::vector<std::string>{});

  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":"after","method":"status"})"));
  status = answer(child)["result"];
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["opened"], "damaged");
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":"list","method":"list_meetings","params":{}})"));
  const json listed = answer(child);
  EXPECT_EQ(listed["result"]["total"], 0) << listed.dump();
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
}

}  // namespace
}  // namespace zonte::index
