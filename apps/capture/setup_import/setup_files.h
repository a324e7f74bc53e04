#pragma once
// The picked setup files of an import: the guards both import commands run, the classification
// of the picked texts by their keys, and their checks, with the exact refusals the page shows.

#include "login/state.h"
#include "setup/setup_status.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::setup_import {

struct SetupFile {
  std::string name;
  std::string text;
};

inline constexpr std::size_t kMaxSetupFileBytes = 65'536;

inline constexpr std::string_view kOnlyMainWindow = "Only the main window can import setup files";
inline constexpr std::string_view kStopMeetingFirst = "Stop the meeting first, then import new setup files";
inline constexpr std::string_view kSignOutFirst = "Sign out first, then import new setup files";
inline constexpr std::string_view kStillRemoving = "Zonte is still removing the old sign-in. Try again in a moment";
inline constexpr std::string_view kPickBoth = "Pick both setup files: ai.json and oauth-clients.json";
inline constexpr std::string_view kAccountIsOneFile = "A Zonte account setup is one file: pick only that file";
inline constexpr std::string_view kNotAccountSetup = "ai.json: not a Zonte account setup";
inline constexpr std::string_view kSiteHoldsNoKey = "ai.json: a Zonte account file with a website holds no key";
inline constexpr std::string_view kSiteNeeded = "ai.json: a Zonte account file with a website needs the website";
inline constexpr std::string_view kAiNotJson = "ai.json: not valid JSON";

struct PairPick {
  std::string ai_text;
  std::string oauth_text;
};
struct KeyedAccountPick {
  std::string ai_text;
};
struct SiteAccountPick {
  std::string ai_text;
};
using SetupPick = std::variant<PairPick, KeyedAccountPick, SiteAccountPick>;

struct CheckedKeyedAccount {
  std::string server;
  setup::SetupDestination destination;
  std::string key;  // a secret: only ever written to the sign-in store
};

struct CheckedSiteAccount {
  std::string site;
  std::string server;
  setup::SetupDestination destination;
  std::string site_host;
};

// The guards, in order; on success the LoginState data lock, still held for the check or write.
std::expected<std::unique_lock<std::mutex>, std::string> check_import_guards(App& app, std::string_view window);
// The sign-in part of the guards, on a data lock the caller holds.
std::optional<std::string> sign_in_guard(const login::LoginData& data);

std::string clean_file_name(std::string_view name);
std::expected<SetupPick, std::string> classify_setup_files(const std::vector<SetupFile>& files);
std::expected<nlohmann::ordered_json, std::string> check_setup_pair(const SetupPick& pick,
                                                                    const oauth::ProviderOrigins& origins);
std::expected<CheckedKeyedAccount, std::string> check_keyed_account_setup(std::string_view ai_text);
std::expected<CheckedSiteAccount, std::string> check_account_setup(std::string_view ai_text);
// Classifies and checks, then releases the held lock.
std::expected<nlohmann::ordered_json, std::string> preview_setup_files(const std::vector<SetupFile>& files,
                                                                       std::unique_lock<std::mutex> held,
                                                                       const oauth::ProviderOrigins& origins);

// The command: {"destination", "site"} or the first refusal. Writes nothing.
std::expected<nlohmann::ordered_json, std::string> setup_check(App& app, std::string_view window,
                                                               const std::vector<SetupFile>& files);

}  // namespace zonte::setup_import
