#pragma once
// The bound on quitting: once the UI loop has ended, the process leaves within a fixed time, even
// when some clean-up step hangs. A window-less process that lingers holds the index, the sound
// device and its files, and the user cannot tell it is there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zonte::capture {

// The time from the end of the UI loop to the end of the process.
inline constexpr std::chrono::milliseconds kExitBudget{4500};

class ExitGuard {
 public:
  using Leave = std::function<void(int exit_code)>;
  // From `arm` on, `leave` runs on a thread of the guard when the budget is spent before the
  // guard is destroyed. `leave` ends the process (the program passes _exit).
  explicit ExitGuard(std::chrono::milliseconds budget, Leave leave);
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  void arm(int exit_code);
  // What is left of the budget (zero once spent, the whole budget before `arm`).
  std::chrono::milliseconds remaining() const;
  int exit_code() const;

 private:
  const std::chrono::milliseconds budget_;
  const Leave leave_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool armed_ = false;
  bool disarmed_ = false;
  int exit_code_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  std::thread thread_;
};

}  // namespace zonte::capture
