#pragma once
// An App for tests: records every emit, queues UI work on a test loop that the test drives
// (or on a UI thread of its own), and runs a real io_context on worker threads and a real
// blocking pool. Its folders live in a fresh temporary folder that goes away with it.

#include "platform/core/app.h"

#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace zonte {

struct RecordedEmit {
  std::string event;
  nlohmann::json payload;
  EventTarget target;
};

class FakeApp : public App {
 public:
  struct Options {
    unsigned runtime_threads = 2;
    unsigned blocking_threads = 64;  // the most threads the blocking pool grows to
    std::chrono::milliseconds blocking_idle = std::chrono::seconds(10);  // an idle pool thread ends after
    bool ui_thread = false;  // run posted UI work on a thread of its own
  };

  FakeApp();
  explicit FakeApp(Options options);
  ~FakeApp() override;

  void emit(std::string_view event, const nlohmann::json& payload,
            EventTarget target = EventTarget::all()) override;
  void post_to_ui(std::function<void()> fn) override;
  bool on_ui_thread() const override;
  const Folders& folders() const override { return folders_; }
  boost::asio::io_context& runtime() override { return io_; }
  BlockingPool& blocking() override { return pool_; }
  std::optional<std::string> open_url(std::string_view url) override;
  std::optional<std::string> open_path(const std::filesystem::path& path) override;
  void exit(int code) override;
  void restart() override;

  // Test loop: runs queued UI work on the calling thread (which counts as the UI thread
  // meanwhile). Returns how many closures ran.
  size_t run_ui_pending();
  // Runs UI work as it arrives until `done()` holds or the time-out passes; true when done.
  bool run_ui_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  std::vector<RecordedEmit> emits() const;
  std::vector<RecordedEmit> emits_named(std::string_view event) const;
  // Waits until at least `count` emits of `event` were recorded.
  bool wait_for_emits(std::string_view event, size_t count, std::chrono::milliseconds timeout) const;
  std::vector<std::string> opened() const;
  std::optional<int> exit_code() const;
  int restarts() const { return restarts_.load(); }

  // The temporary root holding config/, data/ and documents/.
  const std::filesystem::path& root() const { return root_; }
  // Makes folders() look unresolved (empty paths), as on a machine without a home folder.
  void forget_folders() { folders_ = Folders{}; }

 private:
  void ui_thread_body();

  std::filesystem::path root_;
  Folders folders_;

  mutable std::mutex emits_mutex_;
  mutable std::condition_variable emits_changed_;
  std::vector<RecordedEmit> emits_;
  std::vector<std::string> opened_;
  std::optional<int> exit_code_;
  std::atomic<int> restarts_{0};

  mutable std::mutex ui_mutex_;
  std::condition_variable ui_changed_;
  std::deque<std::function<void()>> ui_queue_;
  std::atomic<std::thread::id> ui_thread_id_{};
  bool stopping_ = false;
  std::thread ui_thread_;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> runtime_threads_;
  BlockingPool pool_;
};

// Points HOME and the XDG variables at a fresh temporary folder for the life of the object and
// puts the old values back afterwards. Set it up before starting threads: setenv is not
// thread-safe.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh private temporary folder (mkdtemp); the caller removes it.
std::filesystem::path make_temp_folder(std::string_view prefix);

}  // namespace zonte
