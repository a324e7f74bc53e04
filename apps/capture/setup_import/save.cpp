/*
 * Turns picked setup files into saved state, in one of three ways. save_setup_files runs the
 * guards, classifies and checks the texts, then hands a pair, a site account or a keyed account to
 * its own writer. The pair and site writers keep the data lock from the guards through the file
 * writes into the reload. The keyed writer works on the sign-in store under save_lock without the
 * data lock, and runs the guards again before it writes ai.json. Once file writing has begun, a
 * writer ends in reload_setup, even when a write failed.
 */
#include "setup_import/save.h"

#include "login/blocking_call.h"
#include "login/load.h"
#include "login/state.h"
#include "platform/core/app.h"
#include "platform/core/atomic_write.h"
#include "platform/core/folders.h"
#include "platform/core/seal.h"
#include "setup/ai_state.h"
#include "setup/oauth_clients.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte::setup_import {
namespace {

namespace asio = boost::asio;

// Undoes the key swap of save_keyed_account and returns the refusal to show. With no previous
// account the undo is a removal, so the new key does not stay behind; otherwise the old server and
// key are saved again. If the undo itself fails, kKeyNotPutBack is appended, which is why that
// text starts with a comma.
std::string restore_account_key(login::LoginState& state, const std::optional<login::StoredAccount>& previous,
                                std::string text) {
  bool put_back;
  if (!previous) put_back = state.store().remove_store_entry(login::kStoreService, login::kZonteAccount);
  else put_back = login::save_stored_account(state.store(), *previous).has_value();
  return put_back ? text : text + std::string(kKeyNotPutBack);
}

std::expected<void, std::string> save_pair(App& app, const PairPick& pair, std::unique_lock<std::mutex> held) {
  auto folder = app_data_folder(app);
  if (!folder) return std::unexpected(std::string(kFolderUnknown));
  // Merged before anything is written, so a clients text that cannot be parsed leaves both files
  // as they were.
  auto merged = merged_oauth_clients(setup::read_oauth_clients(folder), pair.oauth_text);
  if (!merged) return std::unexpected(std::move(merged.error()));
  std::expected<void, std::string> outcome;
  if (!create_private_folder(*folder)) {
    outcome = std::unexpected(std::string(kFolderCannotBeCreated));
  } else if (!write_file_atomic(*folder, "ai.json", pair.ai_text)) {
    outcome = std::unexpected(std::string("ai.json: cannot be saved"));
  } else if (!write_file_atomic(*folder, "oauth-clients.json", *merged)) {
    outcome = std::unexpected(std::string("oauth-clients.json: cannot be saved"));
  }
  // Runs after a failure too: ai.json may already be replaced when oauth-clients.json fails, and
  // it is not rolled back, so the loaded state has to follow it.
  reload_setup(app, std::move(held));
  return outcome;
}

std::expected<void, std::string> save_site_account(App& app, const SiteAccountPick& pick,
                                                   std::unique_lock<std::mutex> held) {
  auto folder = app_data_folder(app);
  if (!folder) return std::unexpected(std::string(kFolderUnknown));
  auto checked = check_account_setup(pick.ai_text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Built from the checked server and site alone; whatever else the picked text held is dropped.
  auto written = write_ai_json(*folder, account_ai_json(checked->server, checked->site));
  reload_setup(app, std::move(held));
  return written;
}

std::expected<void, std::string> save_keyed_account(App& app, std::string_view window, const KeyedAccountPick& pick) {
  auto folder = app_data_folder(app);
  if (!folder) return std::unexpected(std::string(kFolderUnknown));
  auto checked = check_keyed_account_setup(pick.ai_text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::string ai_text = account_ai_json(checked->server, std::nullopt);

  auto& state = app.state<login::LoginState>();
  std::lock_guard save(state.save_lock);
  // Two levels: an outer failure means the store could not be read, an empty inner value means no
  // key was stored. The first has to stop the import, since the old key could not be put back
  // after the swap.
  auto previous = login::read_stored_account(state.store());
  if (!previous) {
    clear_secret(checked->key);
    return std::unexpected(std::string(kSavedKeyUnreadable));
  }
  auto stored = login::save_stored_account(state.store(), {checked->server, checked->key});
  clear_secret(checked->key);
  if (!stored) return std::unexpected(std::string(kKeyNotSaved));

  // The store was changed without the data lock: a meeting or a sign-in may have started meanwhile.
  auto held = check_import_guards(app, window);
  if (!held) return std::unexpected(restore_account_key(state, *previous, std::move(held.error())));
  auto written = write_ai_json(*folder, ai_text);
  if (written) {
    reload_setup(app, std::move(*held));
    return {};
  }
  // The data lock is released before the store is touched again. save_lock stays held, so
  // remove_account_key cannot run between the failed write and the undo.
  held->unlock();
  std::string answer = restore_account_key(state, *previous, std::move(written.error()));
  reload_setup(app, std::nullopt);
  return std::unexpected(std::move(answer));
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes) {
  AtomicWriteOptions options;
  options.temp_name = hidden_temp_name(name);
  options.mode = 0600;
  auto written = atomic_write(folder / name, bytes, options);
  if (!written) return std::unexpected(written.error().error.class_text());
  return {};
}

std::expected<void, std::string> write_ai_json(const std::filesystem::path& folder, std::string_view text) {
  if (!create_private_folder(folder)) return std::unexpected(std::string(kFolderCannotBeCreated));
  if (!write_file_atomic(folder, "ai.json", text)) return std::unexpected(std::string("ai.json: cannot be saved"));
  return {};
}

// The merge is shallow: a picked provider block replaces the current one whole. Current
// {"google":A,"x":1} with picked {"google":B,"microsoft":C} gives google B, microsoft C and x 1. A
// current text that is absent, unparsable or not an object counts as empty, while a picked text
// that is not an object is refused.
std::expected<std::string, std::string> merged_oauth_clients(const std::optional<std::string>& current,
                                                             std::string_view picked) {
  auto picked_object = nlohmann::json::parse(picked, nullptr, false);
  if (picked_object.is_discarded() || !picked_object.is_object()) return std::unexpected(std::string(kOauthNotJson));
  nlohmann::json merged = nlohmann::json::object();
  if (current) {
    auto current_object = nlohmann::json::parse(*current, nullptr, false);
    if (!current_object.is_discarded() && current_object.is_object()) merged = std::move(current_object);
  }
  for (auto& [key, value] : picked_object.items()) merged[key] = value;
  try {
    // nlohmann::json keeps object keys in a std::map: ascending byte order at every level.
    return merged.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string(kOauthCannotBeWritten));
  }
}

// ordered_json keeps insertion order, so vendor comes first and site precedes server. Server S
// without a site gives {"vendor":"zonte","zonte":{"server":"S"}} and a newline.
std::string account_ai_json(std::string_view server, const std::optional<std::string>& site) {
  nlohmann::ordered_json zonte = nlohmann::ordered_json::object();
  if (site) zonte["site"] = *site;
  zonte["server"] = std::string(server);
  nlohmann::ordered_json out;
  out["vendor"] = "zonte";
  out["zonte"] = std::move(zonte);
  return out.dump() + "\n";
}

// A caller that passes no lock must not own data_mutex: it is locked here, and a std::mutex cannot
// be locked twice by one thread.
void reload_setup(App& app, std::optional<std::unique_lock<std::mutex>> held) {
  setup::forget_ai_setup(app);
  auto& state = app.state<login::LoginState>();
  (void)login::load_login(app, held ? std::move(*held) : std::unique_lock(state.data_mutex));
}

std::expected<void, std::string> remove_account_key(App& app) {
  auto& state = app.state<login::LoginState>();
  std::lock_guard save(state.save_lock);
  if (!state.store().remove_store_entry(login::kStoreService, login::kZonteAccount)) {
    return std::unexpected(std::string(kKeychainRemoveNone));
  }
  return {};
}

std::expected<void, std::string> save_setup_files(App& app, std::string_view window,
                                                  const std::vector<SetupFile>& files) {
  auto held = check_import_guards(app, window);
  if (!held) return std::unexpected(std::move(held.error()));
  auto pick = classify_setup_files(files);
  if (!pick) return std::unexpected(std::move(pick.error()));
  auto checked = check_setup_pair(*pick, app.state<login::LoginState>().origins());
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (const auto* pair = std::get_if<PairPick>(&*pick)) return save_pair(app, *pair, std::move(*held));
  if (const auto* site = std::get_if<SiteAccountPick>(&*pick)) return save_site_account(app, *site, std::move(*held));
  // save_keyed_account takes save_lock first and then locks data_mutex through its own guards, so
  // data_mutex must be free here.
  held->unlock();
  return save_keyed_account(app, window, std::get<KeyedAccountPick>(*pick));
}

asio::awaitable<std::expected<nlohmann::json, std::string>> setup_save(App& app, std::string window,
                                                                       std::vector<SetupFile> files) {
  // The lambda refers to window and files, which live in the coroutine frame as by-value
  // parameters and so outlast the awaited call.
  auto done = co_await login::blocking_call(app, [&] { return save_setup_files(app, window, files); });
  std::expected<void, std::string> saved = std::unexpected(std::string(kImportInterrupted));
  if (done) saved = std::move(*done);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  co_return nullptr;
}

}  // namespace zonte::setup_import
