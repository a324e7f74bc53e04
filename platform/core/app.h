#pragma once
// The one seam between the back-end modules and the program that hosts them.
// The webview shell implements it for real; tests use FakeApp. Back-end code never sees GTK.

#include "platform/core/blocking_pool.h"
#include "platform/core/window_ops.h"

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace zonte {

struct Folders {
  std::filesystem::path app_config;   // $XDG_CONFIG_HOME/com.quorvane.zonte.open
  std::filesystem::path app_data;     // $XDG_DATA_HOME/com.quorvane.zonte.open
  std::filesystem::path documents;    // the XDG documents folder
  std::filesystem::path program_dir;  // folder of the running program (zonte-index lives here)
};

// An event goes to one window by label, or to every window.
struct EventTarget {
  std::optional<std::string> window;
  static EventTarget all() { return {}; }
  static EventTarget to(std::string label) { return {std::move(label)}; }
};

enum class UiWaitError { timed_out, shut_down };

// A streaming channel the page created and passed as a command argument. Messages reach the
// page's handler in the order sent. Sends return false once the page side is gone.
class PageChannel {
 public:
  virtual ~PageChannel() = default;
  virtual bool send_json(const nlohmann::json& message) = 0;
  virtual bool send_bytes(std::string_view bytes) = 0;  // one raw binary message
};

// The per-area states registered once at start-up, looked up by type.
class ManagedStates {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    states_.insert_or_assign(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
  }
  template <class T>
  T* try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // A state that was never registered is a programming error, not a runtime condition.
  template <class T>
  T& get() const {
    T* state = try_get<T>();
    if (state == nullptr) std::abort();
    return *state;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

class App {
 public:
  virtual ~App() = default;

  // Callable from any thread; events reach the pages in the order emitted and never behind a
  // command reply that was sent after them.
  virtual void emit(std::string_view event, const nlohmann::json& payload,
                    EventTarget target = EventTarget::all()) = 0;

  // The only ways a worker touches windows.
  virtual void post_to_ui(std::function<void()> fn) = 0;
  virtual bool on_ui_thread() const = 0;

  // Runs `fn` on the UI thread and waits for its result. On the UI thread itself it runs at once.
  template <class F>
  auto run_on_ui(F fn, std::chrono::milliseconds timeout)
      -> std::expected<std::invoke_result_t<F>, UiWaitError> {
    using R = std::invoke_result_t<F>;
    if (on_ui_thread()) {
      if constexpr (std::is_void_v<R>) {
        fn();
        return {};
      } else {
        return fn();
      }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post_to_ui([promise, fn = std::move(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    });
    if (future.wait_for(timeout) != std::future_status::ready) {
      return std::unexpected(UiWaitError::timed_out);
    }
    if constexpr (std::is_void_v<R>) {
      future.get();
      return {};
    } else {
      return future.get();
    }
  }

  ManagedStates& states() { return states_; }
  template <class T>
  T& state() const {
    return states_.get<T>();
  }

  virtual const Folders& folders() const = 0;

  // The async runtime (an io_context run by worker threads) and the pool for blocking work,
  // which grows while all its threads are busy, so a long wait never delays other blocking work.
  virtual boost::asio::io_context& runtime() = 0;
  virtual BlockingPool& blocking() = 0;

  // Hand a URL or a local path to the desktop's default handler. Empty on success, else a reason.
  virtual std::optional<std::string> open_url(std::string_view url) = 0;
  virtual std::optional<std::string> open_path(const std::filesystem::path& path) = 0;

  // The shell's window operations (UI thread only); none in a host without windows.
  virtual WindowOps* window_ops() { return nullptr; }

  // On the UI thread: brings the window "main" forward (un-minimise, show, focus); nothing when
  // it does not exist. Flows that finish in the browser post it when they are done.
  virtual void restore_main() {
    if (WindowOps* ops = window_ops()) restore_window(*ops, "main");
  }

  // Leave the UI event loop with this exit code, or replace the process with a fresh copy.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;

 private:
  ManagedStates states_;
};

}  // namespace zonte
