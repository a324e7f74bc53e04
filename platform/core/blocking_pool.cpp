#include "platform/core/blocking_pool.h"

#include "platform/core/named_thread.h"

#include <unistd.h>

#include <exception>
#include <string_view>

namespace zonte {

namespace {

thread_local const BlockingPool* current_pool = nullptr;

void log_line(std::string_view text) {
  std::string line = "blocking pool: ";
  line += text;
  line += '\n';
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

BlockingPool::BlockingPool() : BlockingPool(Options{}) {}

BlockingPool::BlockingPool(Options options) : options_(std::move(options)) {}

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::join() {
  request_stop();
  {
    std::unique_lock lock(mutex_);
    thread_ended_.wait(lock, [this] { return threads_.empty() && queue_.empty(); });
  }
  join_finished();
}

void BlockingPool::request_stop() noexcept {
  stop_.request_stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
}

std::stop_token BlockingPool::stop_token() const noexcept { return stop_.get_token(); }

bool BlockingPool::join_for(std::chrono::nanoseconds limit) {
  request_stop();
  bool done = false;
  {
    std::unique_lock lock(mutex_);
    done = thread_ended_.wait_for(lock, limit, [this] { return threads_.empty() && queue_.empty(); });
  }
  join_finished();
  return done;
}

BlockingPool::Counts BlockingPool::counts() const {
  std::lock_guard lock(mutex_);
  return Counts{threads_.size(), idle_, queue_.size(), peak_};
}

bool BlockingPool::running_in_this_thread() const noexcept { return current_pool == this; }

void BlockingPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued job needs a waiting thread of its own; busy threads do not count, however
    // soon they might be free.
    if (queue_.size() > idle_ && threads_.size() < options_.max_threads) {
      start_thread_locked();
    } else {
      work_ready_.notify_one();
    }
  }
  join_finished();
}

void BlockingPool::start_thread_locked() {
  auto self = threads_.emplace(threads_.end());
  // The new thread's first step takes the lock, so it finds its handle in place.
  auto started = NamedThread::start(options_.thread_name, [this, self] { worker(self); });
  if (!started) {
    threads_.erase(self);
    if (!start_failure_logged_) {
      start_failure_logged_ = true;
      log_line("cannot start a thread: " + started.error());
    }
    // A running thread takes the job when it is free; with none, the next start may succeed.
    if (threads_.empty()) log_line("no thread to run queued work");
    return;
  }
  *self = std::move(*started);
  if (threads_.size() > peak_) peak_ = threads_.size();
}

void BlockingPool::worker(std::list<NamedThread>::iterator self) {
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        log_line(std::string("a job ended with an exception: ") + e.what());
      } catch (...) {
        log_line("a job ended with an exception");
      }
      task = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = work_ready_.wait_for(lock, options_.idle_timeout, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken) break;  // idle for the whole time-out
  }
  finished_.splice(finished_.end(), threads_, self);
  thread_ended_.notify_all();
}

void BlockingPool::join_finished() {
  std::list<NamedThread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.splice(ended.end(), finished_);
  }
  // Each of these has left its loop and only returns now.
  for (NamedThread& thread : ended) thread.join();
}

}  // namespace zonte
