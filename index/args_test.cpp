/*
 * Tests the argument rules at two levels. The first tests call parse_args directly with refused
 * and accepted lines. The others run the program as a child process and compare its exit code,
 * error output and standard output, for refused lines and for an accepted line whose input is
 * closed at once.
 */
#include "index/args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index/test_child.h"

namespace zonte::index {
namespace {

// The vector converts to the span that parse_args takes; the result holds paths of its own, so it
// may outlive the items.
std::optional<Args> parse(std::vector<std::string_view> items) { return parse_args(items); }

TEST(Args, RefusedLines) {
  const std::vector<std::vector<std::string_view>> refused{
      {},
      {"--events", "/e"},
      {"--events", "/e", "--index", "/i/meetings.sqlite", "--index", "/i/meetings.sqlite"},
      {"--events", "/e", "--events", "/i/meetings.sqlite"},
      {"--EVENTS", "/e", "--index", "/i/meetings.sqlite"},
      {"--events=/e", "--index", "/i/meetings.sqlite", "x"},
      {"--events", "--index", "--index", "/i/meetings.sqlite"},  // the events value "--index" is relative
      {"--events", "/e", "--index", "/i/Meetings.sqlite"},
      {"--events", "/e", "--index", "/i/other.sqlite"},
      {"--events", "/e", "--index", "i/meetings.sqlite"},
      {"--events", "e", "--index", "/i/meetings.sqlite"},
      {"--events", "C:e", "--index", "/i/meetings.sqlite"},
      {"--events", "/e", "--index", "/i/meetings.sqlite", "--help"},
  };
  for (const auto& items : refused) {
    // Shown on failure, to tell which line of the table was accepted.
    std::string shown;
    for (auto i : items) shown += std::string(i) + " ";
    EXPECT_FALSE(parse(items)) << shown;
  }
}

TEST(Args, AcceptedLines) {
  auto a = parse({"--index", "/i/meetings.sqlite", "--events", "/e"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->events, "/e");
  EXPECT_EQ(a->index, "/i/meetings.sqlite");

  // Only the first character of a value decides whether it is absolute, so "/--odd" is an ordinary
  // folder; the index path comes back without its last slash.
  auto trailing = parse({"--events", "/--odd", "--index", "/i/meetings.sqlite/"});
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->events, "/--odd");
  EXPECT_EQ(trailing->index, "/i/meetings.sqlite");
}

TEST(ArgsProgram, RefusalWritesTheUsageLineAndExitsTwo) {
  using testing::Child;
  const std::vector<std::vector<std::string>> lines{
      {}, {"--events", "/e", "--index", "rel/meetings.sqlite"}, {"--events", "/e", "--index", "/i/meetings.db"}};
  for (const auto& args : lines) {
    Child child(args);
    EXPECT_EQ(child.wait_exit(), 2);
    EXPECT_EQ(child.rest_of_err(),
              "zonte-index: usage: zonte-index --events <folder> --index <folder>/<index file>\n");
    EXPECT_EQ(child.rest_of_out(), "");
  }
}

TEST(ArgsProgram, InputClosedAtOnceExitsZeroAfterTheStartLine) {
  testing::TempDir dir;
  // The test makes neither the events folder nor the "index" folder, so a clean start must cope
  // with both being absent.
  testing::Child child({"--events", (dir.path() / "missing-events").string(), "--index",
                        (dir.path() / "index/meetings.sqlite/").string()});
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_EQ(child.rest_of_err(), "zonte-index: start opened=created\n");
  EXPECT_EQ(child.rest_of_out(), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "index/meetings.sqlite"));
}

}  // namespace
}  // namespace zonte::index
