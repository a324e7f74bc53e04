#pragma once
// The bearer token meeting storage sync uploads with: the storage purpose of the sign-in's
// token path, folded into the outcomes the sync tells apart.

#include "login/access_faces.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace zonte {
class App;
}

namespace zonte::meeting_storage {

// NotSignedIn, NotMicrosoft, TokenRefused(text) or TokenUnavailable(text); never ProviderFailure.
boost::asio::awaitable<std::expected<login::AccessGrant, login::AccessFailure>> storage_access_token(App& app,
                                                                                                    bool force);

// The same outcome in the three kinds the upload's retry loop acts on.
struct StorageTokenError {
  enum class Kind { Refused, Unreachable, Unavailable };
  Kind kind = Kind::Unavailable;
  std::string code;  // Refused: the short text of the refusal
  bool operator==(const StorageTokenError&) const = default;
};

StorageTokenError storage_token_error(const login::AccessFailure& failure);

}  // namespace zonte::meeting_storage
