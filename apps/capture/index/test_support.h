#pragma once
// Test support for the index client: a log that tests can wait on, a clock whose sleeps pass at
// once (and are recorded), scripted child programs written at run time, and waiting helpers.

#include "apps/capture/index/clock.h"
#include "apps/capture/index/index_client.h"
#include "platform/core/fake_app.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zonte::index::testing {

using namespace std::chrono_literals;

class LogRecorder {
 public:
  LogSink sink() {
    return [this](std::string_view line) {
      {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
      }
      changed_.notify_all();
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The client's own lines ("index: ..."), in order, without the child's.
  std::vector<std::string> own_lines() const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.starts_with("index: ")) out.push_back(line.substr(7));
    }
    return out;
  }
  size_t count(std::string_view line) const {
    auto all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }
  // Waits until `line` was logged at least `times` times.
  bool wait_for(std::string_view line, size_t times = 1, std::chrono::milliseconds limit = 20s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line)) >= times;
    });
  }
  bool wait_for_prefix(std::string_view prefix, std::chrono::milliseconds limit = 20s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    });
  }
  std::string first_with_prefix(std::string_view prefix) const {
    for (auto& line : lines()) {
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Virtual time: a sleep adds its whole duration at once and takes at most `real_cap` of real
// time, so polls still give real children a moment to act. A still clock moves only by
// `advance`, for tests that need exact times (its sleeps are still recorded).
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::chrono::nanoseconds real_cap = 10ms, bool still = false) : real_cap_(real_cap), still_(still) {}
  std::chrono::nanoseconds now() override { return std::chrono::nanoseconds(now_.load()); }
  void sleep(std::chrono::nanoseconds duration) override {
    if (duration >= 100ms) {
      std::lock_guard lock(mutex_);
      long_sleeps_.push_back(duration);
    }
    std::this_thread::sleep_for(std::min(duration, real_cap_));
    if (!still_) now_ += duration.count();
  }
  void advance(std::chrono::nanoseconds by) { now_ += by.count(); }
  // The back-offs (every sleep of 100 ms or more), in order.
  std::vector<std::chrono::nanoseconds> long_sleeps() const {
    std::lock_guard lock(mutex_);
    return long_sleeps_;
  }

 private:
  std::chrono::nanoseconds real_cap_;
  bool still_;
  std::atomic<std::int64_t> now_{0};
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> long_sleeps_;
};

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A shell script in `folder`, executable.
inline std::filesystem::path write_script(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& body) {
  auto path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

// The shell words that put the "id" of the request in $line into $id.
inline constexpr const char* kTakeId = "id=$(printf '%s' \"$line\" | sed 's/^{\"id\":\\([0-9]*\\),.*/\\1/')\n";

// A temporary folder with events/ and index/ for one client, removed at the end.
class ClientFolders {
 public:
  ClientFolders() : root_(make_temp_folder("zonte-index-client")) {
    std::filesystem::create_directories(root_ / "events");
    std::filesystem::create_directories(root_ / "index");
  }
  ~ClientFolders() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path index_file() const { return root_ / "index" / "meetings.sqlite"; }

  IndexClientConfig config(const std::filesystem::path& program, std::shared_ptr<Clock> clock, LogRecorder& log) const {
    IndexClientConfig config;
    config.program_path = program;
    config.events_folder = root_ / "events";
    config.index_file = index_file();
    config.clock = std::move(clock);
    config.log_sink = log.sink();
    return config;
  }

 private:
  std::filesystem::path root_;
};

// Waits until no thread of the client is left, so the test may drop what the threads use.
inline bool wait_released(const std::shared_ptr<IndexClient>& client, std::chrono::milliseconds limit = 20s) {
  return wait_until([&] { return client.use_count() == 1; }, limit);
}

}  // namespace zonte::index::testing
