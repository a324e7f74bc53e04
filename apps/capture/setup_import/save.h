#pragma once
// Storing checked setup files: atomic writes into the app-data folder, the key of a keyed
// hosted-account file kept in the sign-in store instead of the file (the previous key put back
// when the import fails after the swap), and the reload of the AI setup and the sign-in.

#include "login/stored_records.h"
#include "setup_import/setup_files.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::setup_import {

inline constexpr std::string_view kImportInterrupted = "The import was interrupted";
inline constexpr std::string_view kFolderUnknown = "The app-data folder is unknown";
inline constexpr std::string_view kFolderCannotBeCreated = "The app-data folder cannot be created";
inline constexpr std::string_view kOauthNotJson = "oauth-clients.json: not valid JSON";
inline constexpr std::string_view kOauthCannotBeWritten = "oauth-clients.json: cannot be written";
inline constexpr std::string_view kSavedKeyUnreadable = "The saved key could not be read on this computer";
inline constexpr std::string_view kKeyNotSaved = "The key could not be saved on this computer";
inline constexpr std::string_view kKeyNotPutBack =
    ", and the previous key could not be put back. Import the setup file again";
inline constexpr std::string_view kKeychainRemoveNone = "keychain-remove:none";

// The command: null or the refusal. Runs save_setup_files on the blocking pool.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> setup_save(App& app, std::string window,
                                                                              std::vector<SetupFile> files);
std::expected<void, std::string> save_setup_files(App& app, std::string_view window,
                                                  const std::vector<SetupFile>& files);

// Through ".<name>.tmp" in `folder`, flushed, renamed over the target; mode 0600.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes);
std::expected<void, std::string> write_ai_json(const std::filesystem::path& folder, std::string_view text);
// Top-level keys of the picked file over the current file's object; indented, keys sorted.
std::expected<std::string, std::string> merged_oauth_clients(const std::optional<std::string>& current,
                                                             std::string_view picked);
std::string account_ai_json(std::string_view server, const std::optional<std::string>& site);

// Forgets the cached AI setup and reloads the sign-in, handing over the held data lock (or
// taking it when none is given).
void reload_setup(App& app, std::optional<std::unique_lock<std::mutex>> held);

// Deletes the hosted-account key under saveLock; "keychain-remove:none" when it cannot.
std::expected<void, std::string> remove_account_key(App& app);

}  // namespace zonte::setup_import
