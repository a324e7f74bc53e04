#include "apps/capture/lib/exit_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zonte::capture {
namespace {

using namespace std::chrono_literals;

TEST(ExitGuard, LeavesWithTheLoopsCodeOnceTheBudgetIsSpent) {
  std::promise<int> left;
  auto code = left.get_future();
  ExitGuard guard(50ms, [&left](int exit_code) { left.set_value(exit_code); });
  EXPECT_EQ(guard.remaining(), 50ms);  // not armed: nothing spent
  guard.arm(3);
  guard.arm(9);  // the first arm holds
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(code.get(), 3);
  EXPECT_EQ(guard.remaining(), 0ms);
}

TEST(ExitGuard, AnExitThatEndsInTimeNeverLeavesEarly) {
  std::atomic<bool> left{false};
  {
    ExitGuard guard(10s, [&left](int) { left = true; });
    guard.arm(0);
    EXPECT_GT(guard.remaining(), 0ms);
    EXPECT_LE(guard.remaining(), 10s);
  }  // the clean-up ended: the guard goes without waiting out its budget
  EXPECT_FALSE(left.load());
}

}  // namespace
}  // namespace zonte::capture
