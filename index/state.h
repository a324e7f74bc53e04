#pragma once
// What the main, reader and writer threads share: the run state and job records under the
// shared-state lock, the output lock, the messages of the two queues, and the only functions
// that write to standard output and standard error.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "index/protocol.h"
#include "index/store.h"
#include "platform/core/sender_queue.h"

namespace zonte::index {

enum class RunState : std::uint8_t { idle, scanning, rebuilding, unavailable };
std::string_view run_state_word(RunState state);

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// The fields under the shared-state lock. Hold the lock only for short reads and writes:
// never while waiting on a queue, running a job step, querying or writing a line.
struct SharedFields {
  std::optional<Progress> progress;
  json last_scan = nullptr;            // the LastScan object of the last finished job
  std::optional<std::string> opened;   // open outcome word; "damaged" after a recovery
  bool events_read = false;
  bool damage_seen = false;            // never cleared once set
  // Set with damage_seen by whoever meets the damage first, cleared when the writer's recovery
  // of it ends. Damage met while it is set is that same event, not a second one.
  bool recovering = false;
  RunState run_state = RunState::idle;
};

class SharedState {
 public:
  // `opened` is the outcome word, or nullopt when the store did not open (state unavailable).
  SharedState(std::filesystem::path index_path, std::optional<std::string> opened,
              int out_fd = 1, int err_fd = 2);

  const std::filesystem::path& index_path() const { return index_path_; }

  // Runs `fn(SharedFields&)` under the shared-state lock and returns what it returns.
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard lock(fields_mutex_);
    return fn(fields_);
  }

  // Serialises `value` compactly with sorted keys, appends a line feed and writes the whole
  // line to standard output under the output lock. Write failures are ignored.
  void write_line(const json& value);
  // "zonte-index: " + text + line feed on standard error, in one write.
  void log(std::string_view text);

  // Reads being answered now: the start-up check steps aside for them (start_check.h).
  std::atomic<int> reads_in_progress{0};

 private:
  std::filesystem::path index_path_;
  std::mutex fields_mutex_;
  SharedFields fields_;
  std::mutex output_mutex_;
  int out_fd_;
  int err_fd_;
};

// The one way any thread answers or notifies. error_response logs "error <word>" first.
void result_response(SharedState& shared, const json& id, json result);
void error_response(SharedState& shared, const json& id, RpcErrorKind kind,
                    std::optional<json> data = std::nullopt);
void error_response(SharedState& shared, const json& id, const RpcError& error);
void notify(SharedState& shared, std::string_view method, json params);

// Compact, sorted keys, UTF-8 unescaped, invalid UTF-8 replaced, no line feed.
std::string serialize(const json& value);

// Into the writer thread.
struct WriterJob {
  enum class Kind { scan, rebuild, recover } kind;
  json id = nullptr;  // the request id; null for recover
};

// Into the reader thread.
struct ReadRequest {
  json id;
  std::string method;
  json params;  // always an object
};
// The reader drops its read connection, then sets the promise.
struct ReleaseConnection {
  std::promise<void> reply;
};
// Replaces the reader's connection (nullopt: none, after a failed recovery).
struct NewConnection {
  std::optional<ReadConnection> connection;
};
using ReaderMessage = std::variant<ReadRequest, ReleaseConnection, NewConnection>;

using JobSender = QueueSender<WriterJob>;
using JobReceiver = QueueReceiver<WriterJob>;
using ReadSender = QueueSender<ReaderMessage>;
using ReadReceiver = QueueReceiver<ReaderMessage>;

}  // namespace zonte::index
