/*
 * Converts between bytes and base64url text without padding. The encoder takes three bytes at a
 * time and finishes a remainder of one or two; the decoder checks symbols and length first, then
 * shifts six bits per symbol through an accumulator. It accepts just the text the encoder would
 * produce for the same bytes.
 */
#include "oauth/base64url.h"

#include <array>

namespace zonte::oauth {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::span<const unsigned char> bytes) {
  std::string out;
  // The exact length, rounded up: 1 byte gives 2 symbols, 2 give 3 and 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (sextet(text[i]) < 0) {
      return std::unexpected("invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                             ", offset " + std::to_string(i));
    }
  }
  // One symbol over a multiple of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(std::string("invalid length"));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    // Older bits may fall off the top of the unsigned value; by then they have been written out.
    acc = (acc << 6) | static_cast<unsigned>(sextet(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, or the text is not the encoding of any byte string.
  if ((acc & ((1u << bits) - 1)) != 0) return std::unexpected(std::string("invalid last symbol"));
  return out;
}

}  // namespace zonte::oauth
