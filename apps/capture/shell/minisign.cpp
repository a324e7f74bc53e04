/*
 * Parses minisign public keys and checks minisign signatures over bytes already in memory, leaving
 * the Ed25519 and BLAKE2b work to OpenSSL. Key and signature text both go through block_text,
 * which takes a plain or base64-wrapped block, then split_lines and decode_base64, and the decoded
 * bytes are cut at fixed offsets. verify_minisign compares the key id, checks the signature over
 * the data, then the one over the trusted comment, and returns that comment only when both hold.
 * No state is kept between calls.
 */
#include "apps/capture/shell/minisign.h"

#include <openssl/evp.h>

#include <algorithm>

#include <memory>
#include <vector>

namespace zonte::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: a line without it is refused, and the comment cut out
// after it has no leading space.
constexpr std::string_view kTrusted = "trusted comment: ";

// The returned views point into `text`, so the block must outlive them. A final line end adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The block itself, or its base64 form decoded.
std::optional<std::string> block_text(std::string_view text) {
  // The plain form is tried first; its space and colon are outside the base64 alphabet, so it
  // could not decode anyway.
  if (text.starts_with(kUntrusted)) return std::string(text);
  auto decoded = decode_base64(text);
  if (decoded && decoded->starts_with(kUntrusted)) return decoded;
  return std::nullopt;
}

// `signature` must point at 64 readable bytes, as its length is not passed; both callers check the
// decoded size before they call.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type stays null, and OpenSSL takes the message in
  // one EVP_DigestVerify call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, EVP_blake2b512(), nullptr) != 1 || length != 64) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Checked after trailing line ends and spaces are trimmed. Empty text passes and decodes to an
  // empty string, so callers compare sizes as well.
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding counts only in the last two places of the last group: "QQ==" gives the one byte
      // "A" and "QUI=" gives "AB". Anywhere else '=' falls through to value() and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                            std::uint32_t(v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const std::string_view invalid = "invalid update public key";
  auto block = block_text(text);
  if (!block) return std::unexpected(std::string(invalid));
  auto lines = split_lines(*block);
  if (lines.size() < 2) return std::unexpected(std::string(invalid));
  auto raw = decode_base64(lines[1]);
  // 42 bytes are the 2-byte algorithm, the 8-byte key id and the 32-byte key; the copies below
  // rely on this size.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::unexpected(std::string(invalid));
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                                        std::string_view data) {
  const std::string invalid = "invalid update signature";
  auto block = block_text(signature);
  if (!block) return std::unexpected(invalid);
  auto lines = split_lines(*block);
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return std::unexpected(invalid);
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature; the global
  // signature is 64 bare bytes.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::unexpected(invalid);
  const std::string algorithm = raw->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(invalid);
  // The cast matters where char is signed: a key id byte such as 0x80 would otherwise compare as
  // -128 against 128 and never match.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2, raw->begin() + 10,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return std::unexpected("the update was signed with another key");
  }
  const auto* sig = reinterpret_cast<const std::uint8_t*>(raw->data() + 10);
  std::optional<std::string> hashed;
  // `hashed` stays empty for "Ed", and the check below then runs over the data itself. It is
  // declared outside this block because the view passed on points into it.
  if (algorithm == "ED") {
    hashed = blake2b512(data);
    if (!hashed) return std::unexpected("cannot hash the update package");
  }
  if (!ed25519_verify(key.key, sig, hashed ? std::string_view(*hashed) : data)) {
    return std::unexpected("the update's signature is not valid");
  }
  // The trusted comment is covered by a second signature over the first one and the comment.
  std::string bound(raw->data() + 10, 64);
  // The signed bytes are the 64 signature bytes, without algorithm or key id, followed directly by
  // the comment without its prefix or line end.
  bound += lines[2].substr(kTrusted.size());
  if (!ed25519_verify(key.key, reinterpret_cast<const std::uint8_t*>(global->data()), bound)) {
    return std::unexpected("the update's trusted comment signature is not valid");
  }
  return std::string(lines[2].substr(kTrusted.size()));
}

}  // namespace zonte::shell
