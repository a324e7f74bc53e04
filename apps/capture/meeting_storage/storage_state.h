#pragma once
// `StorageState`: what meeting storage sync keeps between commands. The latch remembers that the
// store or the sign-in refused this user's storage access, for the sign-in generation it names;
// the sync lock lets one sweep or folder sync run at a time. Also the result of a sync and the
// "storage sync: ..." log lines.

#include "login/refresh_gate.h"
#include "meeting_storage/blob_upload.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

inline constexpr std::string_view kBlobHostSuffix = "blob.core.windows.net";

// Knobs that only tests turn; start-up builds the state without options.
struct StorageOptions {
  // Client options (extra CA, routes) and the waits between attempts. An empty token source
  // means the sign-in's storage token.
  UploadSettings upload;
  // The host suffix of the blob service in the container base address.
  std::string blob_host_suffix = std::string(kBlobHostSuffix);
};

struct SyncLatch {
  std::string code;
  std::uint64_t generation = 0;
  bool operator==(const SyncLatch&) const = default;
};

class StorageState {
 public:
  StorageState() = default;
  explicit StorageState(StorageOptions options) : options_(std::move(options)) {}

  const StorageOptions& options() const { return options_; }

  // Held only to copy, replace or empty the latch, never across a wait. Taken before the
  // LoginState lock when both are needed.
  std::mutex latch_mutex;
  std::optional<SyncLatch> latch;
  // One sweep or folder sync at a time, held across its uploads.
  login::AsyncFifoMutex sync_lock;

 private:
  StorageOptions options_;
};

struct SyncResult {
  std::string status = "synced";  // "synced", "partial", "off", "skipped"
  std::uint32_t uploaded = 0;
  std::uint32_t failed = 0;
  std::optional<std::string> code;
  bool operator==(const SyncResult&) const = default;
};
nlohmann::json to_json(const SyncResult& result);

std::optional<SyncLatch> read_latch(App& app);
void set_latch(App& app, SyncLatch latch);
void clear_latch(App& app);
std::uint64_t login_generation(App& app);

// Logs "off ({code})", sets the latch to {code, generation} and gives the off result.
SyncResult latch_off(App& app, std::uint64_t generation, std::string code, std::uint32_t uploaded,
                     std::uint32_t failed);
SyncResult skipped_result(std::string code);

// "storage sync: " + text, written whole with its line feed on the standard error stream.
void storage_log(std::string_view text);

// The upload settings of a run: the state's options, the sign-in's token when none is set.
UploadSettings run_upload_settings(App& app);

}  // namespace zonte::meeting_storage
