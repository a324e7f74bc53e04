#pragma once
// The OAuth client of the company's setup: its id, and a secret for Google clients only.

#include <optional>
#include <string>

namespace zonte::oauth {

struct OAuthClient {
  std::string client_id;
  std::optional<std::string> client_secret;
};

}  // namespace zonte::oauth
