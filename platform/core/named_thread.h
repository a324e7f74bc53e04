#pragma once
// Threads that carry the program's names ("zonte-index-out", "login-signin"). Linux keeps at
// most 15 bytes of a thread name, so longer names are cut to their first 15 bytes for the kernel;
// the full name stays in the code and in NamedThread::name().

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <pthread.h>

namespace zonte {

// The name as the kernel will hold it: the first 15 bytes.
std::string kernel_thread_name(std::string_view name);

// Names the calling thread (cut to 15 bytes).
void set_current_thread_name(std::string_view name);

// A joinable thread with a name and, when asked, a stack of a given size. Destroying a thread
// that is still joinable joins it, so no thread outlives its owner by accident.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();

  // Starts `body` on a new thread. stack_bytes 0 keeps the system's default stack size.
  // Fails with the system's description when the thread cannot be created.
  static std::expected<NamedThread, std::string> start(std::string name, std::function<void()> body,
                                                       size_t stack_bytes = 0);

  bool joinable() const { return started_; }
  void join();
  void detach();
  const std::string& name() const { return name_; }

 private:
  pthread_t handle_{};
  bool started_ = false;
  std::string name_;
};

}  // namespace zonte
