/*
 * Stands in for the application in tests: what code emits, opens or asks for is recorded, and its
 * UI work is queued. Queued closures run on the thread that calls run_ui_pending or run_ui_until,
 * or on the object's own UI thread, while a real io_context and blocking pool serve the rest. One
 * mutex guards the queue and the stop flag, another the records. TempHome separately redirects the
 * home variables for the life of a test.
 */
#include "platform/core/fake_app.h"

#include "platform/core/named_thread.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zonte {

namespace fs = std::filesystem;

fs::path make_temp_folder(std::string_view prefix) {
  // TMPDIR counts only when it is absolute; unset, empty or relative gives /tmp. The prefix
  // "zonte-home" then makes "/tmp/zonte-home-XXXXXX".
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" +
                        std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so after it `pattern` holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  return fs::path(pattern);
}

FakeApp::FakeApp() : FakeApp(Options{}) {}

// The work guard keeps io_.run() from returning while nothing is queued. Threads start in the
// body, once the members they use exist.
FakeApp::FakeApp(Options options)
    : root_(make_temp_folder("zonte-fake-app")),
      work_(boost::asio::make_work_guard(io_)),
      pool_(BlockingPool::Options{.max_threads = options.blocking_threads,
                                  .idle_timeout = options.blocking_idle,
                                  .thread_name = "fake-blocking"}) {
  folders_.app_config = root_ / "config" / "com.quorvane.zonte.open";
  folders_.app_data = root_ / "data" / "com.quorvane.zonte.open";
  folders_.documents = root_ / "documents";
  folders_.program_dir = root_ / "bin";
  for (unsigned i = 0; i < options.runtime_threads; ++i) {
    runtime_threads_.emplace_back([this] {
      set_current_thread_name("fake-runtime");
      io_.run();
    });
  }
  if (options.ui_thread) ui_thread_ = std::thread([this] { ui_thread_body(); });
}

// The order matters: the UI thread drains its queue while the runtime and the pool still run, then
// both of those end, and only then does the folder go.
FakeApp::~FakeApp() {
  {
    std::lock_guard lock(ui_mutex_);
    stopping_ = true;
  }
  ui_changed_.notify_all();
  if (ui_thread_.joinable()) ui_thread_.join();
  work_.reset();
  io_.stop();
  for (auto& thread : runtime_threads_) thread.join();
  pool_.join();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void FakeApp::emit(std::string_view event, const nlohmann::json& payload, EventTarget target) {
  {
    std::lock_guard lock(emits_mutex_);
    emits_.push_back({std::string(event), payload, std::move(target)});
  }
  emits_changed_.notify_all();
}

void FakeApp::post_to_ui(std::function<void()> fn) {
  {
    std::lock_guard lock(ui_mutex_);
    ui_queue_.push_back(std::move(fn));
  }
  ui_changed_.notify_all();
}

bool FakeApp::on_ui_thread() const { return ui_thread_id_.load() == std::this_thread::get_id(); }

void FakeApp::ui_thread_body() {
  set_current_thread_name("fake-ui");
  ui_thread_id_ = std::this_thread::get_id();
  std::unique_lock lock(ui_mutex_);
  for (;;) {
    // Stopping is acted on only with an empty queue, so closures posted before the end still run.
    ui_changed_.wait(lock, [&] { return stopping_ || !ui_queue_.empty(); });
    if (ui_queue_.empty()) return;  // stopping with nothing left
    auto fn = std::move(ui_queue_.front());
    ui_queue_.pop_front();
    // Unlocked while the closure runs, so that it can itself post more UI work.
    lock.unlock();
    fn();
    lock.lock();
  }
}

// Swaps in the calling thread's id and puts the old one back, so on_ui_thread() holds just for the
// call. Work posted by a closure runs in the same call: one closure that posts another gives 2.
size_t FakeApp::run_ui_pending() {
  auto previous = ui_thread_id_.exchange(std::this_thread::get_id());
  size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(ui_mutex_);
      if (ui_queue_.empty()) break;
      fn = std::move(ui_queue_.front());
      ui_queue_.pop_front();
    }
    fn();
    ++ran;
  }
  ui_thread_id_ = previous;
  return ran;
}

bool FakeApp::run_ui_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_ui_pending();
    if (done()) return true;
    std::unique_lock lock(ui_mutex_);
    // Waits in slices of at most 5 ms, since `done` may turn true through a thread that posts no
    // UI work. At the deadline the queue is drained and `done` asked one last time.
    if (!ui_changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(5)),
                                [&] { return !ui_queue_.empty(); }) &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      run_ui_pending();
      return done();
    }
  }
}

std::vector<RecordedEmit> FakeApp::emits() const {
  std::lock_guard lock(emits_mutex_);
  return emits_;
}

std::vector<RecordedEmit> FakeApp::emits_named(std::string_view event) const {
  std::lock_guard lock(emits_mutex_);
  std::vector<RecordedEmit> found;
  for (const auto& e : emits_) {
    if (e.event == event) found.push_back(e);
  }
  return found;
}

bool FakeApp::wait_for_emits(std::string_view event, size_t count,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(emits_mutex_);
  // The predicate is tested before the first wait, so emits already recorded count too.
  return emits_changed_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const auto& e : emits_) n += e.event == event ? 1 : 0;
    return n >= count;
  });
}

std::optional<std::string> FakeApp::open_url(std::string_view url) {
  std::lock_guard lock(emits_mutex_);
  opened_.emplace_back(url);
  return std::nullopt;
}

std::optional<std::string> FakeApp::open_path(const fs::path& path) {
  std::lock_guard lock(emits_mutex_);
  opened_.push_back(path.string());
  return std::nullopt;
}

std::vector<std::string> FakeApp::opened() const {
  std::lock_guard lock(emits_mutex_);
  return opened_;
}

void FakeApp::exit(int code) {
  // Only records the code: the process goes on, and a later call replaces it.
  std::lock_guard lock(emits_mutex_);
  exit_code_ = code;
}

std::optional<int> FakeApp::exit_code() const {
  std::lock_guard lock(emits_mutex_);
  return exit_code_;
}

void FakeApp::restart() { ++restarts_; }

namespace {
constexpr const char* kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                          "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"};
}

TempHome::TempHome() : home_(make_temp_folder("zonte-home")) {
  for (const char* name : kHomeVariables) {
    const char* value = std::getenv(name);
    // An empty optional marks a variable that was unset, so that the destructor unsets it again
    // rather than leaving it empty.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home_ / ".local" / "share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home_ / ".local" / "state").c_str(), 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(home_, ec);
}

}  // namespace zonte
