#pragma once
// `IndexClient`: owns the one zonte-index child, speaks JSON-RPC to it over its standard
// streams, restarts it with back-off when it ends, and stops or switches it on request.
//
// Everything here is blocking code on plain threads and plain mutexes. Locks, in the only order
// they may be taken: the settings lock, the client lock, then either the input lock or the child
// lock (never both); the notification lock only alone. The client lock is never held while sleeping, waiting for the child or
// writing to it. Every thread of the client holds its own reference to it.

#include "apps/capture/index/clock.h"
#include "apps/capture/index/index_error.h"
#include "platform/core/child_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::index {

enum class ServiceStatus : std::uint8_t { Starting, Running, Restarting, GaveUp, Stopped, Off };

using ProcessSpawner = std::function<std::expected<ChildProcess, IoError>(const std::filesystem::path& program,
                                                                          const std::vector<std::string>& args)>;
// Receives one whole line without its line end.
using LogSink = std::function<void(std::string_view line)>;
using NotificationHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

// A request line with its line feed; the index program accepts up to 65,536 bytes without it.
inline constexpr std::size_t kMaxRequestLine = 65536;
// An answer line without its line feed (16 MiB + 64 KiB).
inline constexpr std::size_t kMaxAnswerLine = 16842752;
// The child's own error lines are kept up to this many bytes.
inline constexpr std::size_t kMaxErrorLine = 1000;

// Writes the line and a line feed to our standard error in one write, so whole lines never
// interleave with other diagnostics. A failing write is ignored.
void stderr_log_sink(std::string_view line);

// The result of an answer object, or its error, or {-32603, "internal"} when it has neither in
// a usable form.
std::expected<nlohmann::json, IndexError> parse_answer(const nlohmann::json& answer);

// The child's error stream into the sink: lines cut to their first 1,000 bytes, made valid UTF-8,
// trailing carriage returns removed; a last line without a line feed is passed on too.
void forward_stderr(int fd, const LogSink& sink);

struct IndexClientConfig {
  std::filesystem::path program_path;   // the zonte-index program
  std::filesystem::path events_folder;  // passed with "--events"
  std::filesystem::path index_file;     // passed with "--index"; its folder is the index folder
  ProcessSpawner spawner;               // empty: ChildProcess::spawn
  std::shared_ptr<Clock> clock;         // empty: a new SteadyClock
  LogSink log_sink;                     // empty: stderr_log_sink
  NotificationHandler on_notification;  // empty: notifications are dropped
};

class IndexClient : public std::enable_shared_from_this<IndexClient> {
 public:
  static std::shared_ptr<IndexClient> create(IndexClientConfig config);
  ~IndexClient();

  IndexClient(const IndexClient&) = delete;
  IndexClient& operator=(const IndexClient&) = delete;

  // Set-up steps (under the client lock, each only while the status is Starting).
  void start_if_starting();         // spawns the child, or begins the restart loop
  bool switch_off_if_starting();    // Off and "off" logged; true when it switched
  void give_up();                   // GaveUp: the paths could not be set up

  // One request line to the child and the wait for its answer. Refused at once by the status:
  // Starting or Restarting "restarting", GaveUp or Stopped "unavailable", Off "off".
  std::expected<nlohmann::json, IndexError> send_request(std::string_view method,
                                                         std::optional<nlohmann::json> params,
                                                         std::chrono::nanoseconds timeout);

  // Quit, exit event, update install: waiting calls fail with "unavailable", the child is asked
  // to end by closing its input, killed after 2 s. A second call does nothing.
  void stop_service();
  // At exit, before the App goes: no notification reaches the handler (which holds the App)
  // once this returns, and one being delivered has ended. The client's threads may outlive the
  // App; this makes sure they never touch it.
  void close_notifications();
  // The user's switch (called under the settings lock).
  std::expected<void, IndexError> switch_off();
  void switch_on();
  // Around an update install: stops the service and says what the status was before; after a
  // failed install, puts the service back as it was (started again when it ran or restarted).
  ServiceStatus pause_for_install();
  void resume_after_failed_install(ServiceStatus before);

  // Removes "meetings.sqlite", "vectors.sqlite" and their "-wal" and "-shm" files.
  std::expected<void, IndexError> delete_index_files();

  ServiceStatus status() const;
  std::mutex& settings_lock() { return settings_mutex_; }
  const std::filesystem::path& index_file() const { return config_.index_file; }
  std::filesystem::path index_folder() const { return config_.index_file.parent_path(); }
  void log_index(std::string_view text);

 private:
  struct PendingCall {
    std::string method;
    std::optional<std::expected<nlohmann::json, IndexError>> outcome;  // empty while waiting
  };

  explicit IndexClient(IndexClientConfig config);

  // Callers hold the client lock.
  void start_service_locked();
  std::expected<void, IoError> spawn_service_locked();
  void fail_pending_locked(const IndexError& error);

  void supervise_restarts();
  std::optional<int> wait_for_exit(ChildProcess& child, std::chrono::nanoseconds limit);
  void stop_child(const IndexError& error);

  // The "zonte-index-out" thread of one child generation.
  void read_answers(std::uint64_t generation, int fd);
  void handle_answer_line(std::uint64_t generation, std::string_view bytes);
  void handle_oversized_line(std::uint64_t generation, std::string_view prefix);
  void end_of_output(std::uint64_t generation);
  // A child whose index is unusable for the rest of its life is killed, so that its end of
  // output restarts it like any child that ended.
  void retire_child(std::uint64_t generation);
  void start_probe(std::uint64_t generation);

  const IndexClientConfig config_;
  std::shared_ptr<Clock> clock_;

  std::mutex settings_mutex_;

  // The client lock and what it guards.
  mutable std::mutex client_mutex_;
  std::deque<std::chrono::nanoseconds> restart_times_;
  std::map<std::uint64_t, PendingCall> pending_;
  std::uint64_t generation_ = 0;
  std::uint64_t next_id_ = 1;
  ServiceStatus status_ = ServiceStatus::Starting;
  std::uint64_t probed_generation_ = 0;  // the child whose "unavailable" answer was checked

  std::mutex input_mutex_;
  UniqueFd stdin_;

  std::mutex child_mutex_;
  std::optional<ChildProcess> child_;

  // Taken alone, never with another lock of the client.
  std::mutex notify_mutex_;
  bool notifications_closed_ = false;
};

}  // namespace zonte::index
