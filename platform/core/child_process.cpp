/*
 * Starts a program through posix_spawn with three pipes, then polls, kills and reaps it. The start
 * path builds the pipes and the child's signal and group settings, spawns, and moves our pipe ends
 * into the new object; the child's ends close on return, as otherwise our reads could not reach
 * end of file. A positive pid with no stored exit code means the child is not known to be reaped.
 * Waiting and signalling the child prefer the pidfd and fall back to the pid, and both the
 * destructor and move assignment go through the same release step.
 */
#include "platform/core/child_process.h"

#include "platform/core/named_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

// glibc 2.36's <sys/pidfd.h> lacks C linkage markers for C++.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace zonte {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

// Takes ownership of fd and closes the old descriptor first. Called without an argument it only
// closes. fd must not be the number already held, which would be closed and then kept.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

// A pipe whose two ends are close-on-exec and never 0, 1 or 2: posix_spawn's dup2 onto the
// same number would keep the close-on-exec flag and the child would start without that stream.
std::expected<std::pair<UniqueFd, UniqueFd>, IoError> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(IoError{errno});
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  for (UniqueFd* end : {&read_end, &write_end}) {
    // With 0 closed and 1 and 2 open, pipe2 may return 0 and 3. The 0 is then duplicated to the
    // lowest free number from 3 up, say 4, and reset() closes the original.
    if (end->get() > 2) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(IoError{errno});
    end->reset(moved);
  }
  return std::pair{std::move(read_end), std::move(write_end)};
}

int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  // For a signal, si_status is the signal number: SIGKILL is 9, which gives 137.
  return 128 + info.si_status;  // killed or dumped by a signal
}

// Blocks until the child has ended and reaps it.
void reap_blocking(int pidfd, pid_t pid) {
  siginfo_t info{};
  for (;;) {
    int rc = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED)
                        : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    // Only an interrupted wait is repeated. Other errors, such as ECHILD, would come back each
    // time and keep the thread looping.
    if (rc == 0 || errno != EINTR) return;
  }
}

}  // namespace

std::expected<ChildProcess, IoError> ChildProcess::spawn(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args) {
  return start(program, args, std::nullopt);
}

std::expected<ChildProcess, IoError> ChildProcess::spawn_with_environment(const std::filesystem::path& program,
                                                                          const std::vector<std::string>& args,
                                                                          const std::vector<std::string>& environment) {
  return start(program, args, environment);
}

std::expected<ChildProcess, IoError> ChildProcess::start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& args,
                                                         const std::optional<std::vector<std::string>>& environment) {
  ::signal(SIGPIPE, SIG_IGN);
  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // The posix_spawn family returns its error number instead of setting errno, so rc goes into the
  // IoError.
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return std::unexpected(IoError{rc});
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(IoError{rc});
  }
  int rc = 0;
  // Keeps the first error. Later steps still run but cannot overwrite it, and the spawn is
  // skipped, so success and failure share one cleanup path.
  auto step = [&rc](int result) {
    if (rc == 0) rc = result;
  };
  // dup2 clears close-on-exec on the target number, so 0, 1 and 2 survive the exec while the
  // pipe's original numbers close.
  step(posix_spawn_file_actions_adddup2(&actions, in->first.get(), 0));
  step(posix_spawn_file_actions_adddup2(&actions, out->second.get(), 1));
  step(posix_spawn_file_actions_adddup2(&actions, err->second.get(), 2));
  // Our own ignored SIGPIPE and any blocked signals must not be inherited by the child.
  sigset_t defaults, none;
  sigfillset(&defaults);
  sigemptyset(&none);
  step(posix_spawnattr_setsigdefault(&attr, &defaults));
  step(posix_spawnattr_setsigmask(&attr, &none));
  // Group 0 means a new group whose id is the child's own pid; kill() relies on this when it
  // passes pid_ to killpg.
  step(posix_spawnattr_setpgroup(&attr, 0));
  // An attribute set above takes effect only when its flag is given here.
  step(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  std::string path = program.string();
  std::vector<std::string> owned{path};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of owned, so owned must not grow or change from here until
  // the spawn.
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_owned = environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& entry : env_owned) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The path is used as given, without a PATH search. An empty environment list gives the child no
  // variables, whereas nullopt passes on ours.
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(IoError{rc});

  ChildProcess child;
  child.pid_ = pid;
  // The child is ours and unreaped, so its pid cannot have been reused yet. Without pidfd
  // support (kernels before 5.3) the pid is used directly.
  child.pidfd_.reset(::pidfd_open(pid, 0));
  child.stdin_ = std::move(in->second);
  child.stdout_ = std::move(out->first);
  child.stderr_ = std::move(err->first);
  return child;
}

// The source is left with pid -1, so its destructor neither waits for nor reaps the child that
// moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release_process();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release_process(); }

void ChildProcess::release_process() {
  // Closed before the wait, so a child that reads its input to the end can finish, unless the
  // caller has taken that end.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ <= 0) return;
  auto ended = try_wait();
  if (!(ended && *ended)) {
    // Still running (or unknown): a waiting thread reaps it whenever it ends, so no zombie is left.
    int pidfd = pidfd_.release();
    // The thread gets plain copies because this object may be gone before the child ends. It also
    // takes over the pidfd and closes it after the reap.
    pid_t pid = pid_;
    auto reaper = NamedThread::start("child-reaper", [pidfd, pid] {
      reap_blocking(pidfd, pid);
      if (pidfd >= 0) ::close(pidfd);
    });
    if (reaper) {
      reaper->detach();
    } else if (pidfd >= 0) {
      ::close(pidfd);
    }
  }
  pidfd_.reset();
  pid_ = -1;
}

std::optional<UniqueFd> ChildProcess::take(UniqueFd& fd) {
  if (!fd) return std::nullopt;
  return UniqueFd(fd.release());
}

std::expected<std::optional<int>, IoError> ChildProcess::try_wait() {
  // A child can be reaped only once, so later calls must answer from the stored code; another
  // waitid would fail.
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return std::unexpected(IoError{ECHILD});
  siginfo_t info{};
  for (;;) {
    int rc = pidfd_ ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG)
                    : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    if (rc == 0) break;
    if (errno != EINTR) return std::unexpected(IoError{errno});
  }
  // With WNOHANG, waitid also returns 0 while the child runs. The zeroed si_pid tells that case
  // from a real end.
  if (info.si_pid == 0) return std::optional<int>{};
  exit_code_ = exit_code_of(info);
  return exit_code_;
}

std::expected<void, IoError> ChildProcess::kill() {
  // Once the child is reaped its pid and group id may be reused, so no signal is sent any more.
  if (exit_code_) return {};
  if (pid_ <= 0) return std::unexpected(IoError{ECHILD});
  int rc = pidfd_ ? ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0) : ::kill(pid_, SIGKILL);
  if (rc != 0 && errno != ESRCH) return std::unexpected(IoError{errno});
  // Whatever the child started in its group goes too; the group id cannot belong to anyone else
  // while the child is unreaped.
  ::killpg(pid_, SIGKILL);
  return {};
}

}  // namespace zonte
