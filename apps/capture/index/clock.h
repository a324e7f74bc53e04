#pragma once
// The index client's sense of time: a monotonic "now" since the clock was made, and sleeping.
// Tests give the client a clock of their own so back-offs need not be waited out.

#include <chrono>
#include <memory>

namespace zonte::index {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds now() = 0;
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
};

// The system's monotonic counter.
class SteadyClock : public Clock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  std::chrono::nanoseconds now() override { return std::chrono::steady_clock::now() - start_; }
  void sleep(std::chrono::nanoseconds duration) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zonte::index
