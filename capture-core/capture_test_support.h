#pragma once
// Test support for the system-sound capture: a private PulseAudio daemon with null sinks, a page
// channel that records what it is sent, and readers of the recorded statuses.

#include "platform/core/app.h"
#include "platform/core/fake_app.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zonte::test {

// A PulseAudio daemon of the test's own: private runtime folder, anonymous access on its own
// socket, no default script, so only the sinks the test loads exist.
class PulseTestDaemon {
 public:
  // Starts it and waits until it answers; the error says why it could not start.
  static std::expected<std::unique_ptr<PulseTestDaemon>, std::string> start();
  ~PulseTestDaemon();

  // The address for CaptureOptions::server.
  const std::string& server() const { return server_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Runs pactl against this daemon; its standard output, or the failure.
  std::expected<std::string, std::string> pactl(const std::vector<std::string>& args) const;
  // Loads a null sink called `name` whose description is `description`; answers the module index.
  int load_null_sink(const std::string& name, const std::string& description,
                     const std::vector<std::string>& extra = {}) const;
  void set_default_sink(const std::string& name) const;
  void unload_module(int index) const;

  // Writes a sine wave file with sox (16-bit, stereo).
  std::filesystem::path make_tone(double hz, double amplitude, double seconds, int rate) const;
  // Plays a file into a sink in the background; the player is stopped with the daemon or by stop_player.
  pid_t play(const std::filesystem::path& file, const std::string& sink) const;
  void stop_player(pid_t pid) const;
  // Ends the daemon now, as when the sound server crashes.
  void kill_server();

 private:
  PulseTestDaemon() = default;
  std::filesystem::path dir_;
  std::string server_;
  pid_t pid_ = -1;
  mutable std::vector<pid_t> players_;
};

// Runs a program with extra environment variables; answers its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env);

// Records every raw message; can hold senders until released, as a page that stopped reading.
class RecordingChannel : public PageChannel {
 public:
  bool send_json(const nlohmann::json&) override { return true; }
  bool send_bytes(std::string_view bytes) override;

  std::vector<std::string> messages() const;
  // The messages from index `first` on.
  std::vector<std::string> messages_from(size_t first) const;
  size_t count() const;
  bool wait_for_count(size_t count, std::chrono::milliseconds timeout) const;
  void hold();
  void release();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool held_ = false;
};

// The statuses recorded on "meeting:system_status", each parsed from its JSON-string payload.
std::vector<nlohmann::json> system_statuses(const FakeApp& app);
// Waits until `count` statuses with this "event" were recorded.
bool wait_for_status(const FakeApp& app, const std::string& event, size_t count,
                     std::chrono::milliseconds timeout);
std::vector<std::string> status_events(const FakeApp& app);

// Little-endian 16-bit samples of the chunks, joined.
std::vector<int16_t> samples_of(const std::vector<std::string>& chunks);

}  // namespace zonte::test
