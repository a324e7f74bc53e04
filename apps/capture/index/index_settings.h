#pragma once
// The user's on/off switch of the index: the store file "index.json" in the app config folder,
// key "settings", value {"enabled": <boolean>}. The file is one JSON object of keys, so other
// keys in it survive a save.

#include "platform/core/app.h"

#include <optional>
#include <string>

namespace zonte::index {

inline constexpr std::string_view kIndexSettingsFile = "index.json";

// True unless the store holds "settings" with a member "enabled" that is a JSON boolean, in
// which case that boolean. A missing or unreadable store or key, or a member of another kind
// (the string "false", the number 0), reads as true.
bool load_index_enabled(const App& app);

// Stores {"enabled": enabled} under "settings" (replacing any other members of the old value).
// Nothing, or the text of the failure.
std::optional<std::string> save_index_settings(const App& app, bool enabled);

}  // namespace zonte::index
