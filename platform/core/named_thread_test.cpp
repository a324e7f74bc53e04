/*
 * Checks name cutting, stack size and ownership of NamedThread with real threads; each test joins
 * before reading what the thread wrote, since the join is what orders that write before the read.
 */
#include "platform/core/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace zonte {
namespace {

std::string current_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(NamedThread, LongNamesAreCutTo15BytesForTheKernel) {
  EXPECT_EQ(kernel_thread_name("zonte-index-restart"), "zonte-index-res");
  EXPECT_EQ(kernel_thread_name("login-signin"), "login-signin");
  std::string seen;
  auto thread = NamedThread::start("zonte-index-restart", [&] { seen = current_name(); });
  ASSERT_TRUE(thread.has_value()) << thread.error();
  EXPECT_EQ(thread->name(), "zonte-index-restart");
  thread->join();
  EXPECT_EQ(seen, "zonte-index-res");
}

TEST(NamedThread, RunsOnARequestedStackSize) {
  size_t stack = 0;
  auto thread = NamedThread::start("big-stack", [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }, 8u << 20);
  ASSERT_TRUE(thread.has_value());
  thread->join();
  // At least, not equal: the system may round the requested 8388608 bytes up.
  EXPECT_GE(stack, 8u << 20);
}

TEST(NamedThread, DestructorJoinsAndMoveKeepsOwnership) {
  std::atomic<bool> ran{false};
  {
    auto thread = NamedThread::start("joiner", [&] { ran = true; });
    ASSERT_TRUE(thread.has_value());
    NamedThread moved = std::move(*thread);
    EXPECT_FALSE(thread->joinable());
    EXPECT_TRUE(moved.joinable());
  }
  // Leaving the block destroyed moved, whose destructor joined the thread, so the flag must be set
  // by now; the emptied source had nothing to join.
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace zonte
