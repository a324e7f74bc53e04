/*
 * Caches the outcome of reading and parsing "ai.json" under one mutex, with free functions that
 * reach the AiState managed by the App.
 */
#include "setup/ai_state.h"

#include "platform/core/app.h"
#include "platform/core/folders.h"

namespace zonte::setup {

std::expected<AiSetup, SetupError> AiState::load(const std::optional<std::filesystem::path>& folder) {
  std::lock_guard lock(setup_mutex_);
  if (auto* setup = std::get_if<AiSetup>(&setup_)) return *setup;
  if (auto* error = std::get_if<SetupError>(&setup_)) return std::unexpected(*error);
  auto text = read_ai_json(folder);
  if (!text) {
    // A failed read is kept too, so mending the file changes nothing until forget() runs.
    setup_ = SetupError::text(text.error());
    return std::unexpected(SetupError::text(text.error()));
  }
  auto parsed = parse_ai_setup(*text);
  if (parsed) {
    // Copied, not moved, because `parsed` is still returned below.
    setup_ = *parsed;
  } else if (!parsed.error().is_missing_project()) {
    setup_ = parsed.error();
  }
  return parsed;
}

void AiState::forget() {
  std::lock_guard lock(setup_mutex_);
  setup_ = NotLoaded{};
}

std::expected<AiSetup, SetupError> load_ai_setup(App& app) {
  return app.state<AiState>().load(app_data_folder(app));
}

std::expected<AiVendor, SetupError> ai_setup(App& app) {
  auto setup = load_ai_setup(app);
  if (!setup) return std::unexpected(setup.error());
  // `setup` is this call's own copy, so moving from it leaves the cache intact.
  return std::move(setup->vendor);
}

void forget_ai_setup(App& app) { app.state<AiState>().forget(); }

}  // namespace zonte::setup
