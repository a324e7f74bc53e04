#pragma once
// Test support: a child process started from an argument vector (no shell), with its standard
// input and output piped to the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zonte::testing {

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end
  int stdout_fd = -1;  // read end

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // Starts argv[0] from PATH. Standard error goes where the test's goes, so failures show.
  static bool start(Child& child, const std::vector<std::string>& argv, bool pipe_io = true) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_io) {
      if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_io) {
      ::close(in[0]);
      ::close(out[1]);
      child.stdin_fd = in[1];
      child.stdout_fd = out[0];
    }
    return rc == 0;
  }

  int wait() {
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Ends the child; its output pipe stays open for a reader that drains it.
  void terminate() {
    if (stdin_fd >= 0) ::close(stdin_fd);
    stdin_fd = -1;
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      wait();
    }
  }

  void stop() {
    terminate();
    if (stdout_fd >= 0) ::close(stdout_fd);
    stdout_fd = -1;
  }
};

// Runs a program to its end; true when it exited with 0.
inline bool run_program(const std::vector<std::string>& argv) {
  Child child;
  if (!Child::start(child, argv, false)) return false;
  return child.wait() == 0;
}

}  // namespace zonte::testing
