#pragma once
// The pool for blocking work: file reads and writes of the pages, web requests, hashing, folder
// walks, sealing, the wait for an index answer. A thread is started whenever work arrives and
// every thread is busy (up to a cap), and a thread that had nothing to do for a while ends. So
// however many long waits are in flight, the next short job (a transcript line, an MP3 piece)
// starts at once instead of queueing behind them, and an idle program keeps no threads.
//
// It is an Asio execution context: `post(pool, fn)`, `co_spawn(pool, ...)` and
// `post(pool.get_executor(), ...)` work as they do with asio::thread_pool. Work on it must not
// create I/O objects (timers, sockets) on its executor: those belong to the async runtime.
//
// At exit, request_stop() tells long work to give up (through stop_token()), and join_for()
// waits for the threads with a bound, so a stuck job cannot keep the process alive.

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

namespace zonte {

class NamedThread;

class BlockingPool : public boost::asio::execution_context {
 public:
  struct Options {
    std::size_t max_threads = 64;
    // A thread with nothing to do for this long ends.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
    std::string thread_name = "zonte-blocking";
  };

  class executor_type;

  BlockingPool();
  explicit BlockingPool(Options options);
  // Asks running work to stop, then waits for every queued job to run and every thread to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  executor_type get_executor() noexcept;

  // Signals stop_token(): long work (web requests, downloads) ends early with a failure. Work
  // still runs: what was handed to the pool is not dropped.
  void request_stop() noexcept;
  std::stop_token stop_token() const noexcept;

  // Requests stop and waits until the queue is empty and every thread has ended, for at most
  // `limit`. False when work was still running at the limit (its threads are left alone).
  bool join_for(std::chrono::nanoseconds limit);
  // The same without a limit.
  void join();

  struct Counts {
    std::size_t threads = 0;  // alive
    std::size_t idle = 0;     // alive and waiting for work
    std::size_t queued = 0;   // handed in and not started yet
    std::size_t peak = 0;     // most threads alive at once so far
  };
  Counts counts() const;

  // True on a thread of this pool.
  bool running_in_this_thread() const noexcept;

 private:
  using Task = std::move_only_function<void()>;

  void submit(Task task);
  // Callers hold mutex_.
  void start_thread_locked();
  void worker(std::list<NamedThread>::iterator self);
  void join_finished();

  const Options options_;
  std::stop_source stop_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable thread_ended_;
  std::deque<Task> queue_;
  std::list<NamedThread> threads_;   // alive
  std::list<NamedThread> finished_;  // ended, to be joined
  std::size_t idle_ = 0;
  std::size_t peak_ = 0;
  bool stopping_ = false;
  bool start_failure_logged_ = false;
};

// The pool's executor: never runs work inline, always on a pool thread.
class BlockingPool::executor_type {
 public:
  explicit executor_type(BlockingPool& pool) noexcept : pool_(&pool) {}

  template <class F>
  void execute(F&& f) const {
    pool_->submit(Task(std::forward<F>(f)));
  }

  BlockingPool& query(boost::asio::execution::context_t) const noexcept { return *pool_; }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  static constexpr boost::asio::execution::relationship_t query(boost::asio::execution::relationship_t) noexcept {
    return boost::asio::execution::relationship.fork;
  }
  static constexpr boost::asio::execution::outstanding_work_t query(boost::asio::execution::outstanding_work_t) noexcept {
    return boost::asio::execution::outstanding_work.untracked;
  }
  executor_type require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  bool running_in_this_thread() const noexcept { return pool_->running_in_this_thread(); }

  friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_ == b.pool_; }
  friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_ != b.pool_; }

 private:
  BlockingPool* pool_;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept { return executor_type(*this); }

}  // namespace zonte
