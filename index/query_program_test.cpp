// The read methods through the real program: requests on its standard input, answers on its
// standard output, against an index file made beforehand.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "index/query_test_fixture.h"
#include "index/search_params.h"
#include "index/test_child.h"

namespace zonte::index {
namespace {

using nlohmann::json;
using testing::Child;
using testing::FixtureMeeting;
using testing::QueryIndex;

TEST(QueryProgram, AnswersReadMethodsInOrder) {
  QueryIndex index;
  FixtureMeeting m{"standup_2024-05-01_090000", "Standup", 1714554000000, 900};
  m.people = {{"Ana", PersonRole::participant}};
  m.files = {{"transcript.txt", "[09:00:00] the budget is approved\n[09:00:09] next item\n"}};
  index.add(m);
  index.close_writer();

  Child child({"--events", (index.folder() / "events").string(), "--index", index.path().string()});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":1,"method":"search","params":{"q":"Budget"}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":2,"method":"list_meetings","params":{"filters":{"person":"ANA"}}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":3,"method":"get_meeting","params":{"id":"standup_2024-05-01_090000"}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":4,"method":"read_lines","params":{"id":"standup_2024-05-01_090000","file":"transcript.txt","from":2}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":5,"method":"read_lines","params":{"id":"standup_2024-05-01_090000","file":"notes.txt"}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":6,"method":"search","params":{"q":"x","limit":0}})"));

  std::vector<json> answers;
  for (int i = 0; i < 6; ++i) {
    auto line = child.out_line();
    ASSERT_TRUE(line) << "answer " << i + 1;
    answers.push_back(json::parse(*line));
  }
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);

  for (int i = 0; i < 6; ++i) EXPECT_EQ(answers[i]["id"], i + 1);
  const json& search = answers[0]["result"];
  EXPECT_EQ(search["hit_count"], 1);
  EXPECT_EQ(search["hits"][0]["passages"][0]["snippet"], "the \x02" "budget\x03 is approved\nnext item");
  EXPECT_EQ(answers[1]["result"]["total"], 1);
  EXPECT_EQ(answers[2]["result"]["meeting"]["length_s"], 900);
  EXPECT_EQ(answers[3]["result"]["lines"], json::array({"[09:00:09] next item"}));
  EXPECT_EQ(answers[4]["error"], json::parse(R"({"code": -32003, "message": "not_found"})"));
  EXPECT_EQ(answers[5]["error"], json::parse(R"({"code": -32602, "message": "invalid_params"})"));
}

// A word of a whole page of accented letters costs near-match work for every one of its trigrams:
// it is refused where the request is read, and the search after it is answered as usual.
TEST(QueryProgram, AQueryPastTheCapIsRefusedAndTheNextSearchAnswered) {
  QueryIndex index;
  const std::string letters[] = {"á", "é", "í", "ó", "ú", "à", "è", "ñ", "ç", "ö", "ü", "ø", "å", "ß"};
  std::string text;
  for (int i = 0; i < 3000; ++i) text += letters[(i * 7 + i / 14) % 14] + std::string(i % 9 == 8 ? " " : "");
  FixtureMeeting m{"review_2024-05-02_100000", "Review", 1714644000000, 600};
  m.files = {{"transcript.txt", "[10:00:00] the budget is approved " + text + "\n"}};
  index.add(m);
  index.close_writer();

  std::string word;
  for (int i = 0; i < 30000; ++i) word += letters[(i * 5 + i / 13) % 14];
  std::string many;
  for (std::size_t i = 0; i <= max_query_terms; ++i) many += "word" + std::to_string(i) + " ";

  Child child({"--events", (index.folder() / "events").string(), "--index", index.path().string()});
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "search"}, {"params", {{"q", word}}}}.dump()));
  ASSERT_TRUE(child.send(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "search"}, {"params", {{"q", many}}}}.dump()));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":3,"method":"search","params":{"q":"budget"}})"));
  std::vector<json> answers;
  for (int i = 0; i < 3; ++i) {
    auto line = child.out_line();
    ASSERT_TRUE(line) << "answer " << i + 1;
    answers.push_back(json::parse(*line));
  }
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_EQ(answers[0]["error"], json::parse(R"({"code": -32602, "message": "invalid_params"})"));
  EXPECT_EQ(answers[1]["error"], json::parse(R"({"code": -32602, "message": "invalid_params"})"));
  EXPECT_EQ(answers[2]["id"], 3);
  EXPECT_EQ(answers[2]["result"]["hit_count"], 1);
}

// The test build beside this test whose read-only connections read the disk slowly.
std::filesystem::path slow_disk_program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "zonte_index_slow_disk";
}

// A search that would read for far longer than the program's own read budget (a small index on a
// disk that takes 200 ms a read: over fifteen seconds in all) is stopped by it and answered
// "busy", and the reader answers the next request.
TEST(QueryProgram, ASearchPastTheReadBudgetIsAnsweredBusy) {
  QueryIndex index;
  for (int m = 0; m < 40; ++m) {
    std::string transcript;
    for (int line = 0; line < 200; ++line) {
      transcript += "[09:" + std::to_string(10 + line / 60) + ":" + std::to_string(10 + line % 50) +
                    "] the budget for item " + std::to_string(m * 1000 + line) + " is still open\n";
    }
    FixtureMeeting meeting{"review_2024-05-" + std::to_string(10 + m % 20) + "_1000" + std::to_string(10 + m),
                           "Review " + std::to_string(m), 1714644000000 + m * 86400000LL, 600};
    meeting.files = {{"transcript.txt", transcript}};
    index.add(meeting);
  }
  index.run("ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
  index.close_writer();

  Child child({"--slow-reads", "200", "--events", (index.folder() / "events").string(), "--index",
               index.path().string()},
              slow_disk_program());
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":1,"method":"search","params":{"q":"budget"}})"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":2,"method":"status"})"));
  std::vector<json> answers;
  for (int i = 0; i < 2; ++i) {
    // Long enough for the whole search to end without its budget, so a budget that is not kept
    // shows as a result instead of no answer.
    auto line = child.out_line(600'000);
    ASSERT_TRUE(line) << "answer " << i + 1;
    answers.push_back(json::parse(*line));
  }
  child.close_input();
  EXPECT_EQ(child.wait_exit(), 0);
  EXPECT_EQ(answers[0]["error"], json::parse(R"({"code": -32004, "message": "busy"})"))
      << answers[0].dump().substr(0, 200);
  EXPECT_EQ(answers[1]["result"]["state"], "idle") << answers[1].dump();
}

}  // namespace
}  // namespace zonte::index
