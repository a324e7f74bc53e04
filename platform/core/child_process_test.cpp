#include "platform/core/child_process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zonte {
namespace {

using namespace std::chrono_literals;

// Everything the stream gives until its end, or until the time-out.
std::string read_all(int fd, std::chrono::milliseconds limit = 5000ms) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

std::optional<int> wait_exit(ChildProcess& child, std::chrono::milliseconds limit = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto code = child.try_wait();
    if (code && *code) return **code;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

bool gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ChildProcess, PipesAllThreeStreamsAndReportsTheExitCode) {
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "cat; echo oops >&2; exit 7"});
  ASSERT_TRUE(child);
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  ASSERT_TRUE(in && out && err);
  EXPECT_FALSE(child->take_stdin());  // taken once
  ASSERT_EQ(::write(in->get(), "hello\n", 6), 6);
  in->reset();
  EXPECT_EQ(read_all(out->get()), "hello\n");
  EXPECT_EQ(read_all(err->get()), "oops\n");
  EXPECT_EQ(wait_exit(*child), 7);
  EXPECT_EQ(*child->try_wait(), 7);  // stays known after the reap
}

TEST(ChildProcess, MissingProgramIsNotFound) {
  auto child = ChildProcess::spawn("/nonexistent/zonte-index", {});
  ASSERT_FALSE(child);
  EXPECT_TRUE(child.error().not_found());
}

TEST(ChildProcess, RunsInItsOwnProcessGroupWithDefaultSignals) {
  ASSERT_NE(::signal(SIGPIPE, SIG_IGN), SIG_ERR);
  auto child = ChildProcess::spawn("/bin/sleep", {"30"});
  ASSERT_TRUE(child);
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  // Our ignored SIGPIPE is not passed on to the child.
  std::ifstream status("/proc/" + std::to_string(child->pid()) + "/status");
  std::string line, ignored;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:")) ignored = line.substr(7);
  }
  ASSERT_FALSE(ignored.empty());
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(wait_exit(*child), 128 + SIGKILL);
}

TEST(ChildProcess, KillEndsTheChildAndWhatItStartedInItsGroup) {
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "sleep 60 & echo $!; wait"});
  ASSERT_TRUE(child);
  auto out = child->take_stdout();
  std::string grandchild;
  for (int i = 0; i < 100 && grandchild.find('\n') == std::string::npos; ++i) {
    char c;
    if (::read(out->get(), &c, 1) == 1) grandchild.push_back(c);
  }
  pid_t sleeper = std::stoi(grandchild);
  ASSERT_TRUE(child->kill());
  EXPECT_EQ(wait_exit(*child), 128 + SIGKILL);
  EXPECT_TRUE(child->kill());  // an ended child counts as killed
  // The grandchild was killed too (it is reaped by init once orphaned).
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!gone(sleeper) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(sleeper));
}

TEST(ChildProcess, ReleasedRunningChildIsReapedWhenItEnds) {
  auto child = ChildProcess::spawn("/bin/sh", {"-c", "read line"});
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  auto in = child->take_stdin();
  { ChildProcess released = std::move(*child); }  // released while it still runs
  EXPECT_FALSE(gone(pid));
  in->reset();  // now it ends; no zombie may stay behind
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!gone(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, PipeEndsDoNotLeakIntoLaterChildren) {
  auto first = ChildProcess::spawn("/bin/sh", {"-c", "cat >/dev/null; echo done"});
  ASSERT_TRUE(first);
  auto first_in = first->take_stdin();
  auto first_out = first->take_stdout();
  // A second child that lives long: had it inherited the first one's input, the first child
  // would never see the end of its input.
  auto second = ChildProcess::spawn("/bin/sleep", {"30"});
  ASSERT_TRUE(second);
  first_in->reset();
  EXPECT_EQ(read_all(first_out->get(), 3000ms), "done\n");
  EXPECT_EQ(wait_exit(*first), 0);
  ASSERT_TRUE(second->kill());
  EXPECT_EQ(wait_exit(*second), 128 + SIGKILL);
}

}  // namespace
}  // namespace zonte
