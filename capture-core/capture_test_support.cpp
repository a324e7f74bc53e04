/*
 * Starts child processes around a private sound server, and lets tests wait for what the capture
 * sends and reports. One spawn helper launches the server, its players and the short helper
 * programs alike. The short ones are read to the end and reaped at once, while the server and the
 * players are kept as process ids until they are stopped. Commands and players find the server
 * through the PULSE_SERVER value built from its folder at start. The recording channel guards its
 * messages and its hold flag with one mutex and one condition variable.
 */
#include "capture-core/capture_test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zonte::test {
namespace fs = std::filesystem;

namespace {

// Builds the child's environment as a copy, so the test process keeps its own. An inherited entry
// is left out when its name matches one in `extra`, which avoids two entries with the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& x : extra) {
      // The name is compared with its '=' included: an extra "HOME=/tmp/x" replaces "HOME=/root"
      // but leaves "HOMEDIR=/y" alone.
      if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged while it is
// used. The closing null marks the end of the array for the exec call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Answers the child's pid, or -1 when it could not be started. The caller owns the pid and has to
// reap it. A negative `out_fd` sends standard output to /dev/null.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env, int out_fd) {
  auto env = environment_with(extra_env);
  auto argp = pointers(argv);
  auto envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps its output
    // while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Asks the process to end, polls for up to 300 x 10 ms = 3 s, then kills it. Either way it is
// reaped here, so the pid must not be used afterwards. A pid of 0 or below is ignored, as kill()
// would take it for a process group.
void stop_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  // Our copy of the write end has to be closed before reading, or the read loop would never see
  // the end of the output.
  pid_t pid = spawn(argv, extra_env, fds[1]);
  ::close(fds[1]);
  RunResult result;
  char buffer[4096];
  for (;;) {
    // Reading to the end comes before waiting: a child with more output than the pipe holds would
    // block on its write and never exit.
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The status stays -1 when the program could not be started or was ended by a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

std::expected<std::unique_ptr<PulseTestDaemon>, std::string> PulseTestDaemon::start() {
  if (run_program({"sh", "-c", "command -v pulseaudio && command -v pactl && command -v paplay && command -v sox"}, {})
          .status != 0) {
    return std::unexpected(std::string("pulseaudio, pactl, paplay and sox are needed"));
  }
  // From here on each early return destroys this object, and its destructor stops the process and
  // removes the folder.
  std::unique_ptr<PulseTestDaemon> daemon(new PulseTestDaemon);
  daemon->dir_ = make_temp_folder("zonte-pulse");
  auto socket = daemon->dir_ / "native";
  daemon->server_ = "unix:" + socket.string();
  std::string home = daemon->dir_.string();
  // As root the daemon only warns; --system=false keeps it a per-user daemon in our own folder.
  daemon->pid_ = spawn({"pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                        "--disallow-exit", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                        "--log-target=stderr", "-n",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
                       {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                        "PULSE_RUNTIME_PATH=" + home + "/runtime", "PULSE_STATE_PATH=" + home + "/state"},
                       -1);
  if (daemon->pid_ <= 0) return std::unexpected(std::string("could not start pulseaudio"));
  // Up to 200 tries with 50 ms between them, which makes the 10 s of the message without the time
  // pactl itself takes.
  for (int i = 0; i < 200; ++i) {
    if (daemon->pactl({"info"})) return daemon;
    if (::waitpid(daemon->pid_, nullptr, WNOHANG) == daemon->pid_) {
      // The process is already reaped, so the destructor must not signal this pid, which the
      // system may give out again.
      daemon->pid_ = -1;
      return std::unexpected(std::string("pulseaudio exited at start"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected(std::string("pulseaudio did not answer within 10 s"));
}

PulseTestDaemon::~PulseTestDaemon() {
  // Players go before their server, and the folder goes last because the server's socket and state
  // live in it. The error code overload keeps a failed removal from throwing out of the
  // destructor.
  for (pid_t p : players_) stop_process(p);
  stop_process(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::expected<std::string, std::string> PulseTestDaemon::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_program(argv, {"PULSE_SERVER=" + server_, "HOME=" + dir_.string()});
  if (result.status != 0) return std::unexpected("pactl failed with status " + std::to_string(result.status));
  return result.out;
}

int PulseTestDaemon::load_null_sink(const std::string& name, const std::string& description,
                                    const std::vector<std::string>& extra) const {
  std::vector<std::string> args{"load-module", "module-null-sink", "sink_name=" + name,
                                "sink_properties=device.description=" + description};
  args.insert(args.end(), extra.begin(), extra.end());
  auto out = pactl(args);
  if (!out) return -1;
  // pactl prints the new module's index and a line break; "23\n" gives 23, as stoi stops at the
  // first character that is no digit.
  return std::stoi(*out);
}

void PulseTestDaemon::set_default_sink(const std::string& name) const { (void)pactl({"set-default-sink", name}); }

void PulseTestDaemon::unload_module(int index) const { (void)pactl({"unload-module", std::to_string(index)}); }

fs::path PulseTestDaemon::make_tone(double hz, double amplitude, double seconds, int rate) const {
  // Only the whole part of the frequency and the rate form the name: 440.0 Hz at 48000 gives
  // "tone-440-48000.wav". Tones that differ only in amplitude or length share one path.
  auto file = dir_ / ("tone-" + std::to_string(static_cast<int>(hz)) + "-" + std::to_string(rate) + ".wav");
  run_program({"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", "-e", "signed-integer", file.string(),
               "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol", std::to_string(amplitude)},
              {});
  return file;
}

pid_t PulseTestDaemon::play(const fs::path& file, const std::string& sink) const {
  pid_t pid = spawn({"paplay", "--device=" + sink, file.string()},
                    {"PULSE_SERVER=" + server_, "HOME=" + dir_.string()}, -1);
  if (pid > 0) players_.push_back(pid);
  return pid;
}

void PulseTestDaemon::stop_player(pid_t pid) const {
  // Taken off the list before it is reaped, so the destructor does not signal the pid a second
  // time.
  std::erase(players_, pid);
  stop_process(pid);
}

void PulseTestDaemon::kill_server() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Makes a second call do nothing and keeps the destructor from signalling the reaped pid.
  pid_ = -1;
}

bool RecordingChannel::send_bytes(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  // While held, the sender blocks here and its message is not yet recorded, so count() stays as it
  // was until release().
  changed_.wait(lock, [this] { return !held_; });
  messages_.emplace_back(bytes);
  changed_.notify_all();
  return true;
}

std::vector<std::string> RecordingChannel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingChannel::messages_from(size_t first) const {
  std::lock_guard lock(mutex_);
  // An index at or past the end gives an empty list; without this check the range below would
  // start beyond the end.
  if (first >= messages_.size()) return {};
  return {messages_.begin() + static_cast<std::ptrdiff_t>(first), messages_.end()};
}

size_t RecordingChannel::count() const {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

bool RecordingChannel::wait_for_count(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns at once when enough messages are already there; on time-out the answer is whether the
  // count holds at that moment.
  return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

void RecordingChannel::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void RecordingChannel::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

std::vector<nlohmann::json> system_statuses(const FakeApp& app) {
  std::vector<nlohmann::json> out;
  for (const auto& e : app.emits_named("meeting:system_status")) {
    out.push_back(nlohmann::json::parse(e.payload.get<std::string>()));
  }
  return out;
}

// Counts over the whole record, so statuses from before the call count too. The check comes before
// the deadline test, so even a zero timeout looks once.
bool wait_for_status(const FakeApp& app, const std::string& event, size_t count,
                     std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t seen = 0;
    for (const auto& s : system_statuses(app)) seen += s["event"] == event ? 1 : 0;
    if (seen >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> status_events(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& s : system_statuses(app)) out.push_back(s["event"].get<std::string>());
  return out;
}

// Each chunk is decoded by itself, and an odd last byte is left out. Bytes 0xff 0x7f give 0x7fff =
// 32767, and 0x01 0x80 give 0x8001 = -32767. The unsigned casts keep a byte from 0x80 up from
// spreading its sign over the other half.
std::vector<int16_t> samples_of(const std::vector<std::string>& chunks) {
  std::vector<int16_t> out;
  for (const auto& c : chunks) {
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
      out.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(c[i]) |
                                                               (static_cast<unsigned char>(c[i + 1]) << 8))));
    }
  }
  return out;
}

}  // namespace zonte::test
