#include "meeting_storage/storage_token.h"

#include "login/access.h"

namespace zonte::meeting_storage {

boost::asio::awaitable<std::expected<login::AccessGrant, login::AccessFailure>> storage_access_token(App& app,
                                                                                                    bool force) {
  auto outcome = co_await login::storage_access_token(app, force);
  if (outcome) co_return std::move(*outcome);
  login::AccessFailure failure = login::access_failure(outcome.error());
  // A provider-purpose failure cannot come from the storage purpose; if one did, the sync
  // switches itself off rather than retrying.
  if (failure.kind == login::AccessFailure::Kind::ProviderFailure) failure = {};
  co_return std::unexpected(std::move(failure));
}

StorageTokenError storage_token_error(const login::AccessFailure& failure) {
  switch (failure.kind) {
    case login::AccessFailure::Kind::TokenRefused: return {StorageTokenError::Kind::Refused, failure.text};
    case login::AccessFailure::Kind::TokenUnavailable: return {StorageTokenError::Kind::Unreachable, {}};
    default: return {StorageTokenError::Kind::Unavailable, {}};
  }
}

}  // namespace zonte::meeting_storage
