/*
 * Decides whether picked files may be imported and what they are, without writing anything.
 * check_import_guards answers first and, on success, hands its caller the locked data_mutex, so
 * the files are checked under the same lock as the sign-in state. classify_setup_files then sorts
 * the texts by their top-level keys into a SetupPick, and check_setup_pair runs the check for that
 * alternative and builds the preview. A step returns the first refusal it meets as the text to
 * show, so the order of the tests decides which message wins.
 */
#include "setup_import/setup_files.h"

#include "login/login_config.h"
#include "platform/core/app.h"
#include "platform/core/json_strict.h"
#include "setup/ai_setup.h"
#include "shell/shell_state.h"

namespace zonte::setup_import {
namespace {

// The same reading the setup checks use later: a file the strict reader refuses (a byte-order
// mark, text after the value, bytes that are not UTF-8) is refused here under its own name rather
// than taken in and refused afterwards as "ai.json" whatever file it was.
std::optional<nlohmann::json> read_setup_object(std::string_view text) {
  StrictJsonOptions options;
  options.allow_duplicate_keys = true;
  options.check_int64 = false;
  auto parsed = parse_json_strict(text, options);
  // Arrays and bare values fail here too, so "[1]" and "42" are reported as not valid JSON.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

std::string ai_failure(const setup::SetupError& error) {
  return "ai.json: " + (error.message ? *error.message : std::string("no setup"));
}

nlohmann::ordered_json preview(const setup::SetupDestination& destination, std::optional<std::string> site) {
  nlohmann::ordered_json out;
  out["destination"] = setup::setup_destination_json(destination);
  out["site"] = site ? nlohmann::ordered_json(*site) : nlohmann::ordered_json(nullptr);
  return out;
}

// Steps shared by both account checks: the sign-in check must see a hosted account, and the AI
// setup must parse as one.
std::expected<std::pair<setup::SetupDestination, setup::ZonteVendor>, std::string> check_account_common(
    std::string_view ai_text) {
  login::LoginConfig config = login::check_login_setup(ai_text, std::nullopt);
  if (auto* invalid = std::get_if<login::LoginInvalid>(&config)) return std::unexpected(invalid->reason);
  auto* account = std::get_if<login::LoginAccount>(&config);
  if (account == nullptr) return std::unexpected(std::string(kNotAccountSetup));
  // A second parse is needed because the login check supplies the destination, while server and
  // site are taken from ZonteVendor.
  auto parsed = setup::parse_ai_setup(ai_text);
  if (!parsed) return std::unexpected(ai_failure(parsed.error()));
  auto* zonte = std::get_if<setup::ZonteVendor>(&parsed->vendor);
  if (zonte == nullptr) return std::unexpected(std::string(kNotAccountSetup));
  return std::pair{account->destination, *zonte};
}

}  // namespace

// The status is tested before pending_forgets, so a signed-in user with one removal pending is
// told to sign out first. Loading and signing in are refused like signed in, because a save
// reloads the sign-in and would cut across one under way.
std::optional<std::string> sign_in_guard(const login::LoginData& data) {
  using login::SignInStatus;
  if (data.status == SignInStatus::loading || data.status == SignInStatus::signingIn ||
      data.status == SignInStatus::signedIn) {
    return std::string(kSignOutFirst);
  }
  if (data.pending_forgets != 0) return std::string(kStillRemoving);
  return std::nullopt;
}

std::expected<std::unique_lock<std::mutex>, std::string> check_import_guards(App& app, std::string_view window) {
  // Read before data_mutex is taken, so shell_busy does not run under that lock; the window
  // refusal still comes first.
  const bool busy = shell::shell_busy(app);
  if (window != "main") return std::unexpected(std::string(kOnlyMainWindow));
  if (busy) return std::unexpected(std::string(kStopMeetingFirst));
  auto& state = app.state<login::LoginState>();
  std::unique_lock lock(state.data_mutex);
  if (auto refused = sign_in_guard(state.data)) return std::unexpected(std::move(*refused));
  return lock;
}

// Makes a name fit for a refusal text by keeping ASCII letters, digits, space, dash, dot and
// underscore. The limit of 40 counts kept characters, not input: "list (1).json" becomes "list
// 1.json", and a name with nothing left becomes "file".
std::string clean_file_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() == 40) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) out += c;
  }
  return out.empty() ? std::string("file") : out;
}

std::expected<SetupPick, std::string> classify_setup_files(const std::vector<SetupFile>& files) {
  int ai_files = 0, oauth_files = 0;
  bool account = false, has_site = false;
  std::string ai_text, oauth_text;
  for (const auto& file : files) {
    const std::string shown = clean_file_name(file.name);
    // Tested before parsing, so an oversized text is not parsed at all. 65,536 bytes pass, 65,537
    // do not.
    if (file.text.size() > kMaxSetupFileBytes) return std::unexpected(shown + ": larger than 64 KiB");
    auto read = read_setup_object(file.text);
    if (!read) return std::unexpected(shown + ": not valid JSON");
    const nlohmann::json& object = *read;
    // "vendor" is tested first, so an object with both vendor and google counts as an AI file.
    if (object.contains("vendor")) {
      ++ai_files;
      // The raw text is kept rather than the parsed object, so save_pair can write ai.json byte
      // for byte.
      ai_text = file.text;
      const auto& vendor = object["vendor"];
      if (vendor.is_string() && vendor.get<std::string>() == "zonte") {
        account = true;
        auto block = object.find("zonte");
        // Presence decides, not the value: a null site still makes this a site account, which
        // check_account_setup then judges.
        if (block != object.end() && block->is_object() && block->contains("site")) has_site = true;
      }
    } else if (object.contains("google") || object.contains("microsoft")) {
      ++oauth_files;
      oauth_text = file.text;
    } else {
      return std::unexpected(shown + ": not a setup file");
    }
  }
  // One account file among the picks settles the case, whatever the others are. Without one,
  // exactly one AI file and one clients file are needed; two AI files, a lone file or an empty
  // pick end in kPickBoth.
  if (account) {
    if (files.size() != 1) return std::unexpected(std::string(kAccountIsOneFile));
    if (has_site) return SiteAccountPick{std::move(ai_text)};
    return KeyedAccountPick{std::move(ai_text)};
  }
  if (ai_files == 1 && oauth_files == 1) return PairPick{std::move(ai_text), std::move(oauth_text)};
  return std::unexpected(std::string(kPickBoth));
}

std::expected<CheckedKeyedAccount, std::string> check_keyed_account_setup(std::string_view ai_text) {
  auto common = check_account_common(ai_text);
  if (!common) return std::unexpected(std::move(common.error()));
  auto key = setup::parse_account_key(ai_text);
  if (!key) return std::unexpected("ai.json: " + (key.error().empty() ? std::string("no setup") : key.error()));
  return CheckedKeyedAccount{common->second.server, common->first, std::move(*key)};
}

// A "key" in the zonte block is refused before the shared checks, so its own message wins over
// theirs. The result carries both the site and its host: the site goes into the saved file, the
// host into the preview.
std::expected<CheckedSiteAccount, std::string> check_account_setup(std::string_view ai_text) {
  auto object = nlohmann::json::parse(ai_text, nullptr, false);
  if (object.is_discarded()) return std::unexpected(std::string(kAiNotJson));
  if (object.is_object()) {
    auto block = object.find("zonte");
    if (block != object.end() && block->is_object() && block->contains("key")) {
      return std::unexpected(std::string(kSiteHoldsNoKey));
    }
  }
  auto common = check_account_common(ai_text);
  if (!common) return std::unexpected(std::move(common.error()));
  const setup::ZonteVendor& zonte = common->second;
  if (!zonte.site) return std::unexpected(std::string(kSiteNeeded));
  return CheckedSiteAccount{*zonte.site, zonte.server, common->first, *setup::account_site_host(zonte)};
}

std::expected<nlohmann::ordered_json, std::string> check_setup_pair(const SetupPick& pick,
                                                                    const oauth::ProviderOrigins& origins) {
  if (const auto* pair = std::get_if<PairPick>(&pick)) {
    login::LoginConfig config = login::check_login_setup(pair->ai_text, pair->oauth_text, origins);
    if (const auto* ready = std::get_if<login::LoginReady>(&config)) return preview(ready->destination, std::nullopt);
    if (const auto* invalid = std::get_if<login::LoginInvalid>(&config)) return std::unexpected(invalid->reason);
    // Reached when the login check yields some other config, neither ready nor invalid.
    return std::unexpected(std::string(kPickBoth));
  }
  if (const auto* keyed = std::get_if<KeyedAccountPick>(&pick)) {
    auto checked = check_keyed_account_setup(keyed->ai_text);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return preview(checked->destination, std::nullopt);
  }
  auto checked = check_account_setup(std::get<SiteAccountPick>(pick).ai_text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return preview(checked->destination, checked->site_host);
}

// held must own its mutex, because unlock throws on a lock that owns nothing. On the early return
// the destructor releases it instead.
std::expected<nlohmann::ordered_json, std::string> preview_setup_files(const std::vector<SetupFile>& files,
                                                                       std::unique_lock<std::mutex> held,
                                                                       const oauth::ProviderOrigins& origins) {
  auto pick = classify_setup_files(files);
  if (!pick) return std::unexpected(std::move(pick.error()));
  auto answer = check_setup_pair(*pick, origins);
  held.unlock();
  return answer;
}

std::expected<nlohmann::ordered_json, std::string> setup_check(App& app, std::string_view window,
                                                               const std::vector<SetupFile>& files) {
  auto held = check_import_guards(app, window);
  if (!held) return std::unexpected(std::move(held.error()));
  return preview_setup_files(files, std::move(*held), app.state<login::LoginState>().origins());
}

}  // namespace zonte::setup_import
