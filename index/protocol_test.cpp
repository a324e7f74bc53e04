// zonte-index as a program: request lines in, exact answer and standard-error lines out.
#include <string>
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

// The index sits in a folder of its own that is not created here, so a test can first put
// something else in its place.
std::vector<std::string> index_args(const TempDir& dir) {
  return {"--events", (dir.path() / "events").string(), "--index", (dir.path() / "index/meetings.sqlite").string()};
}

// `id` is raw JSON text, so a string id has to bring its own quotes. The keys stand in sorted
// order because answers are compared as text, byte for byte.
std::string error_line(std::string_view id, int code, std::string_view word) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + std::string(word) + R"("},"id":)" +
         std::string(id) + R"(,"jsonrpc":"2.0"})";
}

// A request of exactly `size` bytes (an unknown method, padded) with the given id.
std::string padded_request(std::size_t size, int id) {
  // `size` must be at least the length of head and tail together, because the subtraction is
  // unsigned. With a one-digit id these take 47 and 2 bytes, so a request of 65,536 bytes carries
  // 65,487 padding characters.
  std::string head = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"nope","pad":")";
  std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// `depth` must be at least 2. nested(127) puts 125 arrays inside the two objects and is still
// parsed; nested(128) puts 126 there and is refused as a parse error.
std::string nested(int depth) {
  // {"jsonrpc":"2.0","id":1,"method":"nope","params":{"a":[[...]]}}: the two objects count too.
  return R"({"jsonrpc":"2.0","id":1,"method":"nope","params":{"a":)" + std::string(depth - 2, '[') +
         std::string(depth - 2, ']') + "}}";
}

// Gives each test its own folder and a freshly started program with a new, empty index.
class Program : public ::testing::Test {
 protected:
  // Reading the start line here means the next standard-error line a test reads was caused by its
  // own requests.
  void SetUp() override {
    child_.emplace(index_args(dir_));
    ASSERT_EQ(child_->err_line(), "zonte-index: start opened=created");
  }
  Child& child() { return *child_; }

  // Declared before the child, so it is destroyed after it: the folder outlives the child object
  // that works in it.
  TempDir dir_;
  std::optional<Child> child_;
};

// One program takes all the cases in turn, so each case also shows that the bad line before it did
// not stop the loop or leave anything behind in the output.
TEST_F(Program, EnvelopeErrorsAreAnsweredExactly) {
  struct Case {
    std::string request;
    std::string answer;
  };
  // The id is echoed whenever it could be read and is a string, a number or null; otherwise the
  // answer carries null. Array params on an unknown method give invalid_params, so the shape of
  // params is judged before the method's name. Overlong UTF-8, surrogates and code points above
  // U+10FFFF are parse errors, while a valid four-byte character comes back unchanged. The size
  // limit of 65,536 bytes leaves out a closing carriage return, and one byte more is refused with
  // a null id.
  const std::vector<Case> cases{
      {R"({"jsonrpc":"2.0","id":7,"method":"nope"})", error_line("7", -32601, "unknown_method")},
      {R"({"jsonrpc":"2.0","id":true,"method":"status"})", error_line("null", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0","id":[1],"method":"status"})", error_line("null", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0","id":"a","method":"nope","params":[1]})", error_line(R"("a")", -32602, "invalid_params")},
      {R"({"jsonrpc":"2.0","id":"a","method":"status","params":"x"})", error_line(R"("a")", -32602, "invalid_params")},
      {R"({"jsonrpc":2.0,"id":"x","method":"status"})", error_line(R"("x")", -32600, "invalid_request")},
      {R"({"id":"x","method":"status"})", error_line(R"("x")", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0","id":3})", error_line("3", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0","id":3,"method":5})", error_line("3", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"nope"})", error_line("1.5", -32601, "unknown_method")},
      {R"({"jsonrpc":"2.0","id":-12345678901234,"method":"nope"})", error_line("-12345678901234", -32601, "unknown_method")},
      {R"({"jsonrpc":"2.0","id":"é","method":"Status"})", error_line(R"("é")", -32601, "unknown_method")},
      {R"({"jsonrpc":"2.0","id":1,"method":"nope","method":"nope2"})", error_line("1", -32601, "unknown_method")},
      {"[1,2]", error_line("null", -32600, "invalid_request")},
      {"3", error_line("null", -32600, "invalid_request")},
      {R"({"jsonrpc":"2.0",)", error_line("null", -32700, "parse_error")},
      {R"({"jsonrpc":"2.0","id":1,"method":"nope"} {})", error_line("null", -32700, "parse_error")},
      {R"({"jsonrpc":"2.0","id":1,"method":"nope"}x)", error_line("null", -32700, "parse_error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"nope\"}", error_line("null", -32700, "parse_error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xed\xa0\x80\",\"method\":\"nope\"}", error_line("null", -32700, "parse_error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xc0\xaf\",\"method\":\"nope\"}", error_line("null", -32700, "parse_error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xf4\x90\x80\x80\",\"method\":\"nope\"}", error_line("null", -32700, "parse_error")},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xf0\x9f\x98\x80\",\"method\":\"nope\"}",
       error_line("\"\xf0\x9f\x98\x80\"", -32601, "unknown_method")},
      {R"({"jsonrpc":"2.0","id":"a\u0001\t\u00e9\/","method":"nope"})", error_line(R"("a\u0001\té/")", -32601, "unknown_method")},
      {"\xef\xbb\xbf{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"nope\"}", error_line("null", -32700, "parse_error")},
      {nested(128), error_line("null", -32700, "parse_error")},
      {nested(127), error_line("1", -32601, "unknown_method")},
      {padded_request(65536, 4) + "\r", error_line("4", -32601, "unknown_method")},
      {padded_request(65537, 5), error_line("null", -32001, "request_too_large")},
      {padded_request(65537, 5) + "\r", error_line("null", -32001, "request_too_large")},
      {R"({"jsonrpc":"2.0","id":6,"method":"nope"})" "\r\r", error_line("6", -32601, "unknown_method")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(child().send(c.request));
    // The request is cut to 120 characters in the failure message because some cases are over 64
    // KiB long.
    EXPECT_EQ(child().out_line(), c.answer) << c.request.substr(0, 120);
    json answer = json::parse(c.answer);
    // Each error answer also puts one line on standard error. Reading it here keeps the two
    // streams in step for the next case.
    EXPECT_EQ(child().err_line(), "zonte-index: error " + answer["error"]["message"].get<std::string>());
  }
}

// The second notification has array params, which would be refused if it had an id. A missing id
// therefore silences even an error answer.
TEST_F(Program, LinesWithoutAnswerAreSkipped) {
  // Blank lines, white space and notifications (no "id") get no answer: the next answer
  // belongs to the request after them.
  ASSERT_TRUE(child().write("\n \t\f\r\n" R"({"jsonrpc":"2.0","method":"status"})" "\n"
                            R"({"jsonrpc":"2.0","method":"nope","params":[1]})" "\n"
                            R"({"jsonrpc":"2.0","id":8,"method":"nope"})" "\n"));
  EXPECT_EQ(child().out_line(), error_line("8", -32601, "unknown_method"));
}

// A null id is still an id, so this request is answered, unlike a notification. The unknown member
// in params does not make status fail.
TEST_F(Program, FreshIndexStatus) {
  ASSERT_TRUE(child().send(R"({"jsonrpc":"2.0","id":null,"method":"status","params":{"x":1}})"));
  auto line = child().out_line();
  ASSERT_TRUE(line);
  json answer = json::parse(*line);
  // The JSON library keeps object keys sorted and dumps without spaces, so parsing and dumping
  // again gives the same text only if the program wrote it that way.
  EXPECT_EQ(answer.dump(), *line) << "compact with sorted keys";
  EXPECT_TRUE(answer["id"].is_null());
  json result = answer["result"];
  // The file size is not a fixed number, so only its sign is checked. It is then removed so that
  // the rest can be compared as a whole.
  EXPECT_GT(result["bytes"].get<long>(), 0);
  result.erase("bytes");
  EXPECT_EQ(result, json::parse(R"({"events_read":false,"index_version":1,"last_read_at":null,"last_scan":null,
      "meetings":0,"opened":"created","passages":0,"progress":null,
      "settings":{"common_floor":2000,"common_share":0.05,"near_max":10,"near_min_pieces":2,"near_share":0.5},
      "sqlite":"3.53.2","state":"idle","version":"0.1.0"})"));
}

// Going out in one write, the nine requests can pile up in the program, and a quick status could
// overtake a slower read if order were not kept. Each id is the request's position, so the answers
// must count from 0 to 8. Whether an answer is a result or an error does not matter here.
TEST_F(Program, ReadsAreAnsweredInArrivalOrder) {
  std::string batch;
  const std::vector<std::string> methods{"status", "search", "status", "list_meetings", "get_meeting",
                                         "read_lines", "status", "search", "status"};
  for (std::size_t i = 0; i < methods.size(); ++i)
    batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":")" + methods[i] + R"("})" "\n";
  ASSERT_TRUE(child().write(batch));
  for (std::size_t i = 0; i < methods.size(); ++i) {
    auto line = child().out_line();
    ASSERT_TRUE(line);
    EXPECT_EQ(json::parse(*line)["id"], i) << *line;
  }
}

// Peak memory never goes down, so even a buffer that was held briefly and freed would show in the
// second reading.
TEST_F(Program, TenMegabyteLineKeepsMemoryBounded) {
  // A first answered request puts the cost of starting up and answering into the baseline, not
  // into the growth measured later.
  ASSERT_TRUE(child().send(R"({"jsonrpc":"2.0","id":1,"method":"status"})"));
  ASSERT_TRUE(child().out_line());
  long before = testing::peak_rss_kib(child().pid());
  ASSERT_GT(before, 0);

  std::string chunk(1 << 20, 'a');
  // No chunk holds a line feed, so the program sees a single line of 10,485,760 bytes that ends
  // with the write below.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(child().write(chunk));
  ASSERT_TRUE(child().write("\n"));
  EXPECT_EQ(child().out_line(), error_line("null", -32001, "request_too_large"));
  // A normal request straight afterwards shows that the rest of the long line was dropped up to
  // its line feed, and that reading went on from there.
  ASSERT_TRUE(child().send(R"({"jsonrpc":"2.0","id":2,"method":"nope"})"));
  EXPECT_EQ(child().out_line(), error_line("2", -32601, "unknown_method"));

  long after = testing::peak_rss_kib(child().pid());
  // The line buffer stops at 65,538 bytes; ten megabytes held would show as 10,240 KiB.
  EXPECT_LT(after - before, 2048) << "peak RSS grew from " << before << " to " << after << " KiB";
}

// Text that ends with the input instead of a line feed still counts as a line, and its answer has
// to be out before the program exits with 0.
TEST_F(Program, LastLineWithoutLineFeedIsAnsweredBeforeExit) {
  ASSERT_TRUE(child().write(R"({"jsonrpc":"2.0","id":9,"method":"nope"})"));
  child().close_input();
  EXPECT_EQ(child().wait_exit(), 0);
  // Comparing everything left on the output also shows that the request was answered once and that
  // nothing followed it.
  EXPECT_EQ(child().rest_of_out(), error_line("9", -32601, "unknown_method") + "\n");
}

// Without an index the program keeps running: search and scan are refused as unavailable, while
// status still answers with zero counts and a null `opened`.
TEST(ProgramUnavailable, StoreNotOpenedStillAnswersStatus) {
  TempDir dir;
  // The index folder's parent is a file, so the folder cannot be made.
  { std::ofstream(dir.path() / "index") << "x"; }
  Child child(index_args(dir));
  EXPECT_EQ(child.err_line(), "zonte-index: index unavailable");
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":1,"method":"search","params":{"q":"x"}})"));
  EXPECT_EQ(child.out_line(), error_line("1", -32005, "unavailable"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":2,"method":"scan"})"));
  EXPECT_EQ(child.out_line(), error_line("2", -32005, "unavailable"));
  ASSERT_TRUE(child.send(R"({"jsonrpc":"2.0","id":3,"method":"status"})"));
  auto status = child.out_line();
  ASSERT_TRUE(status);
  json result = json::parse(*status)["result"];
  EXPECT_EQ(result["state"], "unavailable");
  EXPECT_TRUE(result["opened"].is_null());
  EXPECT_EQ(result["meetings"], 0);
  EXPECT_EQ(result["bytes"], 0);
  EXPECT_FALSE(result["events_read"].get<bool>());
  // These are the lines of the two refused requests, search and scan, left unread until now.
  EXPECT_EQ(child.err_line(), "zonte-index: error unavailable");
  EXPECT_EQ(child.err_line(), "zonte-index: error unavailable");
}

// The first program's start line is awaited before the second starts; otherwise either of them
// could get the folder lock.
TEST(ProgramUnavailable, SecondProgramOnOneIndexDoesNotOpenIt) {
  TempDir dir;
  Child first(index_args(dir));
  ASSERT_EQ(first.err_line(), "zonte-index: start opened=created");
  Child second(index_args(dir));
  // The second waits for the folder lock (5 s) and then runs without an index.
  EXPECT_EQ(second.err_line(), "zonte-index: index unavailable");
  // The first program must still answer after the second has given up, so the failed attempt did
  // not disturb the index in use.
  ASSERT_TRUE(first.send(R"({"jsonrpc":"2.0","id":1,"method":"status"})"));
  auto status = first.out_line();
  ASSERT_TRUE(status);
  EXPECT_EQ(json::parse(*status)["result"]["state"], "idle");
}

// Opening a FIFO normally blocks until the other end is opened too. Nobody opens it here, so a
// plain open of the index path would wait forever and the start line would never come.
TEST(ProgramUnavailable, FifoNamedLikeTheIndexDoesNotHang) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "index");
  ASSERT_EQ(::mkfifo((dir.path() / "index/meetings.sqlite").c_str(), 0600), 0);
  Child child(index_args(dir));
  EXPECT_EQ(child.err_line(), "zonte-index: index unavailable");
  // The FIFO must still be there: it is neither deleted nor replaced with a new index.
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "index/meetings.sqlite"));
}

// A page that goes bad while the program runs: the read that meets it answers "unavailable",
// the reads behind it wait for the recovery and are answered in order on the new, empty index.
TEST(ProgramDamage, ReaderHandsTheFileToTheWriter) {
  TempDir dir;
  auto index_path = dir.path() / "index/meetings.sqlite";
  testing::make_large_index(index_path);
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself here.
  if (::testing::Test::HasFatalFailure()) return;
  Child child(index_args(dir));
  ASSERT_EQ(child.err_line(), "zonte-index: start opened=kept");
  // The start-up check has read the sound file before it goes bad.
  ASSERT_EQ(child.err_line(), "zonte-index: check ok");

  {
    // Every page after the schema's first few goes bad, table and index pages alike.
    auto size = std::filesystem::file_size(index_path);
    // With more than 40 pages of 4,096 bytes, at least 28 pages lie behind the twelve that are
    // kept.
    ASSERT_GT(size, 40u * 4096);
    // Opening for both input and output keeps the file's contents; output alone would truncate it.
    // The enclosing block closes the stream, so the junk is written out before the first request
    // is sent.
    std::fstream file(index_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(12 * 4096);
    std::string junk(size - 12 * 4096, '\0');
    // The mask changes only the low six bits of 0xA5, so the bytes run through 0x80 to 0xBF and
    // are never zero: 0xA5, 0xA4, 0xA7 and so on.
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(0xA5 ^ (i & 0x3f));
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // All three requests go out in one write, so the second and third can already be waiting when
  // the first one meets the damage.
  ASSERT_TRUE(child.write(R"({"jsonrpc":"2.0","id":1,"method":"list_meetings","params":{}})" "\n"
                          R"({"jsonrpc":"2.0","id":2,"method":"list_meetings","params":{}})" "\n"
                          R"({"jsonrpc":"2.0","id":3,"method":"status"})" "\n"));
  EXPECT_EQ(child.out_line(), error_line("1", -32005, "unavailable"));
  auto listed = child.out_line();
  ASSERT_TRUE(listed);
  json list = json::parse(*listed);
  EXPECT_EQ(list["id"], 2);
  EXPECT_TRUE(list.contains("result")) << *listed;
  auto status = child.out_line();
  ASSERT_TRUE(status);
  json result = json::parse(*status)["result"];
  // The start line said "kept"; after the recovery status reports "damaged", so the outcome is
  // replaced while the program runs.
  EXPECT_EQ(result["opened"], "damaged");
  EXPECT_EQ(result["state"], "idle");
  EXPECT_EQ(result["meetings"], 0);
  EXPECT_EQ(child.err_line(), "zonte-index: error unavailable");
}

}  // namespace
}  // namespace zonte::index
