// Bounded line reading and the forwarding of the child's error stream into the log.

#include "apps/capture/index/index_client.h"
#include "apps/capture/index/line_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace zonte::index {
namespace {

// A pipe whose write end receives `bytes` from a helper thread and is then closed.
class FedPipe {
 public:
  explicit FedPipe(std::string bytes) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    read_end_ = ends[0];
    writer_ = std::thread([fd = ends[1], bytes = std::move(bytes)] {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }
  ~FedPipe() {
    writer_.join();
    ::close(read_end_);
  }
  int fd() const { return read_end_; }

 private:
  int read_end_ = -1;
  std::thread writer_;
};

TEST(LineReader, CutsLinesAtTheLimitAndKeepsReading) {
  FedPipe pipe("abc\r\n" + std::string(5, 'x') + "\n" + std::string(20000, 'y') + "\nlast");
  LineReader reader(pipe.fd(), 8);
  auto first = reader.read_bounded_line(5);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->bytes, "abc\r");
  EXPECT_FALSE((*first)->too_long);
  auto exact = reader.read_bounded_line(5);
  EXPECT_EQ((*exact)->bytes, "xxxxx");
  EXPECT_FALSE((*exact)->too_long);  // exactly the limit is not too long
  auto longer = reader.read_bounded_line(5);
  EXPECT_EQ((*longer)->bytes, "yyyyy");
  EXPECT_TRUE((*longer)->too_long);
  EXPECT_TRUE((*longer)->ended_by_line_feed);
  auto last = reader.read_bounded_line(5);
  EXPECT_EQ((*last)->bytes, "last");
  EXPECT_FALSE((*last)->ended_by_line_feed);
  auto end = reader.read_bounded_line(5);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(LineReader, InvalidUtf8BecomesReplacementCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain é ✓ 😀", "plain é ✓ 😀"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x9C", "\xEF\xBF\xBD"},                      // a sequence cut short counts once
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three bad bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(ForwardStderr, LinesAreCutTrimmedAndPassedOnWhole) {
  FedPipe pipe("zonte-index: start opened=created\n" + std::string(1500, 'z') + "\nwith returns\r\r\nbad \xFF\nno end");
  std::vector<std::string> lines;
  forward_stderr(pipe.fd(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"zonte-index: start opened=created", std::string(1000, 'z'),
                                             "with returns", "bad \xEF\xBF\xBD", "no end"}));
}

}  // namespace
}  // namespace zonte::index
