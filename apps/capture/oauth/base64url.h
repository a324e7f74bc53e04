#pragma once
// Base64url without padding (RFC 4648, URL-safe alphabet), as PKCE and ID tokens use it.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zonte::oauth {

std::string base64url_encode(std::span<const unsigned char> bytes);

// Refuses "=" padding, any character outside the URL-safe alphabet and a length that no
// unpadded encoding can have; the error text names the problem.
std::expected<std::string, std::string> base64url_decode(std::string_view text);

}  // namespace zonte::oauth
