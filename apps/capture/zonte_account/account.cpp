/*
 * Looks up the stored account for a page and answers it as JSON or a failure text. The lookup
 * passes only if the setup is a hosted vendor whose server equals the stored one. It runs through
 * login::blocking_call, and the coroutine unwraps the result and clears the key afterwards.
 */
#include "zonte_account/account.h"

#include "login/blocking_call.h"
#include "login/state.h"
#include "platform/core/app.h"
#include "platform/core/seal.h"
#include "setup/ai_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zonte::zonte_account {

namespace asio = boost::asio;

std::expected<login::StoredAccount, std::string> account_for_page(App& app, std::string_view window) {
  if (window != "main") return std::unexpected(std::string(kOnlyMainWindowMeeting));
  auto setup = setup::ai_setup(app);
  const auto* zonte = setup ? std::get_if<setup::ZonteVendor>(&*setup) : nullptr;
  if (zonte == nullptr) return std::unexpected(std::string(kNoAccountSetUp));
  auto stored = login::read_stored_account(app.state<login::LoginState>().store());
  if (stored && stored->has_value()) {
    if ((*stored)->server == zonte->server) return std::move(**stored);
    // A key for a different server is cleared, then reported like an absent one.
    clear_secret((*stored)->key);
  }
  return std::unexpected(std::string(zonte->site ? kNotConnected : kKeyMissing));
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> zonte_account_get(App& app, std::string window) {
  auto read = co_await login::blocking_call(app, [&] { return account_for_page(app, window); });
  // This is the blocking call's own failure; account_for_page's text sits one level deeper.
  if (!read) co_return std::unexpected(std::string(kAccountUnreadable));
  auto account = std::move(*read);
  if (!account) co_return std::unexpected(std::move(account.error()));
  auto answer = login::stored_account_json(*account);
  clear_secret(account->key);
  co_return answer;
}

}  // namespace zonte::zonte_account
