#pragma once
// Where the program keeps its files, resolved once at start from HOME and XDG_*:
//   app config = $XDG_CONFIG_HOME/com.quorvane.zonte.open (setup files, sign-in store)
//   app data   = $XDG_DATA_HOME/com.quorvane.zonte.open   (index, sealing key)
//   documents  = the XDG documents folder, else $HOME/Documents
// Nothing is created here; create_private_folder makes our own folders when they are needed.

#include "platform/core/app.h"
#include "platform/core/fs_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zonte {

inline constexpr std::string_view kAppIdentifier = "com.quorvane.zonte.open";

// Resolves the folders from the environment (HOME, else the password database). Fails only when
// no home folder can be found at all. program_dir is the folder of /proc/self/exe.
std::expected<Folders, std::string> resolve_folders();

// The folders of a start without a home folder: only program_dir is set. Every feature that
// keeps a file then finds an empty path and reports its own failure instead of writing into the
// working folder.
Folders folders_without_home();

// The roaming app-data folder of the setup and sign-in code: the app config folder, or nothing
// when it could not be resolved (an empty path in Folders).
std::optional<std::filesystem::path> app_data_folder(const App& app);

// Creates `folder` and its missing parents with mode 0700. An existing folder is left as it is.
std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder);

}  // namespace zonte
