#pragma once
// `AiState`: the managed state that reads "ai.json" once, on first use, and keeps the result,
// good or bad, until the setup import forgets it. A Google setup without a project is never
// kept, so adding the project takes effect on the next call. Live transcription adds its own
// members (its lock and session slot) beside the setup cache.

#include "ai/live_handle.h"
#include "setup/ai_setup.h"

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <variant>

namespace zonte {
class App;
}

namespace zonte::setup {

class AiState {
 public:
  // The cached setup, loading it from `folder` (nothing: the folder cannot be resolved) when
  // nothing is cached. Callers get their own copy.
  std::expected<AiSetup, SetupError> load(const std::optional<std::filesystem::path>& folder);
  void forget();

  // The running live session, and the lock its start and stop hold.
  ai::LiveSessionState live;

 private:
  struct NotLoaded {};
  // Held across the first read and parse, so callers arriving meanwhile wait for its result.
  std::mutex setup_mutex_;
  std::variant<NotLoaded, AiSetup, SetupError> setup_;
};

// The setup as AiState holds it, for meeting storage sync.
std::expected<AiSetup, SetupError> load_ai_setup(App& app);
// Only the vendor part, for live transcription, the AI requests and status, and the connect flow.
std::expected<AiVendor, SetupError> ai_setup(App& app);
// After the setup import has written new files.
void forget_ai_setup(App& app);

}  // namespace zonte::setup
