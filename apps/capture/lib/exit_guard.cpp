/*
 * Runs a one-shot watchdog thread: arm fixes the deadline and starts it, and it then waits on the
 * condition variable until the destructor disarms it or time runs out. The mutex guards the flags,
 * exit code and deadline.
 */
#include "apps/capture/lib/exit_guard.h"

#include "platform/core/named_thread.h"

namespace zonte::capture {

ExitGuard::ExitGuard(std::chrono::milliseconds budget, Leave leave) : budget_(budget), leave_(std::move(leave)) {}

ExitGuard::~ExitGuard() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  done_.notify_all();
  // A guard that was never armed has no thread to join.
  if (thread_.joinable()) thread_.join();
}

void ExitGuard::arm(int exit_code) {
  std::lock_guard lock(mutex_);
  if (armed_) return;
  armed_ = true;
  exit_code_ = exit_code;
  deadline_ = std::chrono::steady_clock::now() + budget_;
  thread_ = std::thread([this] {
    set_current_thread_name("zonte-exit");
    std::unique_lock lock(mutex_);
    // The predicate also catches a disarm that came before the wait began, and ignores spurious
    // wake-ups.
    if (done_.wait_until(lock, deadline_, [this] { return disarmed_; })) return;
    const int code = exit_code_;
    // Released first, so that leave_ can call remaining or exit_code without deadlocking.
    lock.unlock();
    leave_(code);
  });
}

std::chrono::milliseconds ExitGuard::remaining() const {
  std::lock_guard lock(mutex_);
  if (!armed_) return budget_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

int ExitGuard::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace zonte::capture
