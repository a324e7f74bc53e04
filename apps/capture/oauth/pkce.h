#pragma once
// The PKCE pair of a browser flow (RFC 7636): a code verifier and the `state`, both 43
// base64url characters, and the S256 challenge sent in the authorization URL.

#include <string>
#include <string_view>

namespace zonte::oauth {

struct PkcePair {
  std::string verifier;
  std::string state;
};

// Draws 64 bytes from the kernel's random source: the first 32 become the verifier, the rest
// the `state`.
PkcePair new_pkce_pair();

// SHA-256 of the verifier's characters, base64url without padding.
std::string pkce_challenge(std::string_view verifier);

}  // namespace zonte::oauth
