/*
 * Starts named POSIX threads and sees that a handle is joined or detached no more than once.
 * start() passes the name and body to run() in a heap object that changes owner when
 * pthread_create succeeds. started_ marks who owns the handle: moving from a thread, join() and
 * detach() clear it, so a later call or the destructor finds nothing to do.
 */
#include "platform/core/named_thread.h"

#include <cstring>
#include <memory>
#include <utility>

namespace zonte {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

std::string kernel_thread_name(std::string_view name) {
  return std::string(name.substr(0, 15));
}

void set_current_thread_name(std::string_view name) {
  // The system call rejects a name over 15 bytes outright instead of cutting it, hence the cut
  // here.
  pthread_setname_np(pthread_self(), kernel_thread_name(name).c_str());
}

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)),
      name_(std::move(other.name_)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must be finished before its handle is overwritten; afterwards nothing
    // could join it.
    join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
    name_ = std::move(other.name_);
  }
  return *this;
}

NamedThread::~NamedThread() { join(); }

std::expected<NamedThread, std::string> NamedThread::start(std::string name,
                                                           std::function<void()> body,
                                                           size_t stack_bytes) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::string(strerror(rc)));
  if (stack_bytes != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      pthread_attr_destroy(&attr);
      return std::unexpected(std::string(strerror(rc)));
    }
  }
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  NamedThread thread;
  int rc = pthread_create(&thread.handle_, &attr, &run, start.get());
  pthread_attr_destroy(&attr);
  // On failure the unique_ptr still owns the Start and frees it, and started_ is still false, so
  // the destructor joins nothing.
  if (rc != 0) return std::unexpected(std::string(strerror(rc)));
  start.release();  // the new thread owns it now
  thread.started_ = true;
  thread.name_ = std::move(name);
  return thread;
}

void NamedThread::join() {
  if (!started_) return;
  started_ = false;
  if (pthread_equal(handle_, pthread_self())) {
    pthread_detach(handle_);  // a thread cannot join itself; let it end on its own
    return;
  }
  pthread_join(handle_, nullptr);
}

void NamedThread::detach() {
  if (!started_) return;
  started_ = false;
  pthread_detach(handle_);
}

}  // namespace zonte
