#pragma once
// A child program with its three standard streams piped to us. Every descriptor we create is
// close-on-exec, so a pipe end never leaks into another child (where it would keep this child
// from ever seeing the end of its input). The child runs in a process group of its own, is
// signalled through a pidfd (never through a pid that could have been reused), and is always
// reaped: a child that is released while it still runs is handed to a waiting thread.

#include "platform/core/fs_error.h"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zonte {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class ChildProcess {
 public:
  // Starts `program` with exactly `args` (not counting the program itself), our environment and
  // working folder, its standard input, output and error each on a new pipe, signals at their
  // defaults and none blocked. Fails with the errno of the spawn (ENOENT for a missing program).
  // From the first spawn on, SIGPIPE is ignored in this process: writing to a child that has
  // just ended must fail with EPIPE, not end us.
  static std::expected<ChildProcess, IoError> spawn(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args);
  // The same with exactly `environment` ("NAME=value" entries) instead of ours.
  static std::expected<ChildProcess, IoError> spawn_with_environment(const std::filesystem::path& program,
                                                                     const std::vector<std::string>& args,
                                                                     const std::vector<std::string>& environment);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes what is left of the pipe ends and the pidfd; never kills. A child that has not been
  // reaped yet is reaped now if it has ended, or else by a detached thread once it ends.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Each end can be taken once; later calls give nothing.
  std::optional<UniqueFd> take_stdin() { return take(stdin_); }
  std::optional<UniqueFd> take_stdout() { return take(stdout_); }
  std::optional<UniqueFd> take_stderr() { return take(stderr_); }

  // The exit code once the child has ended (128 + the signal number when a signal ended it),
  // nothing while it runs. The first call that sees the end reaps the child.
  std::expected<std::optional<int>, IoError> try_wait();

  // SIGKILL to the child and to its process group. A child that has already ended counts as
  // killed.
  std::expected<void, IoError> kill();

 private:
  static std::expected<ChildProcess, IoError> start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::optional<std::vector<std::string>>& environment);
  ChildProcess() = default;
  static std::optional<UniqueFd> take(UniqueFd& fd);
  void release_process();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdin_, stdout_, stderr_;
  std::optional<int> exit_code_;
};

}  // namespace zonte
