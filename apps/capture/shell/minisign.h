#pragma once
// minisign signatures: Ed25519 over the file itself ("Ed") or over its BLAKE2b-512 hash ("ED",
// the prehashed form), plus the global signature that binds the trusted comment. Both must hold.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::shell {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Standard base64 (with padding); nothing on any other character.
std::optional<std::string> decode_base64(std::string_view text);

// The public-key block ("untrusted comment: ..." then the key line), or that block in base64 as
// the build configuration carries it.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Checks `data` against a signature file's text (or that text in base64); on success the trusted
// comment, which the signature covers.
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                                        std::string_view data);

}  // namespace zonte::shell
