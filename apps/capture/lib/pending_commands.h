#pragma once
// The page commands of owners that are not in the program yet (meeting storage sync), under their
// owners' names. Each answers what its owner answers when the feature is not available, never a
// made-up success; the owner's own module replaces it when it lands.

#include "apps/capture/lib/pending_states.h"
#include "platform/core/app.h"
#include "platform/webview/command.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::capture::pending::meeting_storage {
nlohmann::json storage_sync_status(App& app);
nlohmann::json storage_sync_sweep(App& app, const std::optional<std::string>& exclude);
nlohmann::json storage_sync_folder(App& app, const std::string& folder);
}  // namespace zonte::capture::pending::meeting_storage

