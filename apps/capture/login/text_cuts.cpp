/*
 * Takes bounded pieces from the front of a text and strips white space from its ends. The cuts by
 * letter class share collect_while, which stops at the first byte its test refuses, while both
 * trims rest on white_prefix. The functions keep no state, and empty input gives an empty result
 * or a length of 0.
 */
#include "login/text_cuts.h"

#include <array>

namespace zonte::login {
namespace {

template <class Keep>
std::string collect_while(std::string_view text, Keep keep) {
  std::size_t n = 0;
  while (n < text.size() && keep(text[n])) ++n;
  return std::string(text.substr(0, n));
}

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Length of the white-space character at the start of `text`, 0 when there is none.
std::size_t white_prefix(std::string_view text) {
  if (text.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // No entry is the beginning of another, so their order does not affect the match.
  static constexpr std::array<std::string_view, 19> kWide = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : kWide)
    if (text.starts_with(w)) return w.size();
  return 0;
}

// Tries ever longer tails and accepts one only when a single white-space character fills it. For a
// text ending in E2 80 83, the tails of one and two bytes fail and the third gives 3. A tail such
// as " a" is refused, because its white part is 1 byte and not 2.
std::size_t white_suffix(std::string_view text) {
  // Three bytes is the longest entry in kWide; a longer one would need a higher bound here.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    std::string_view tail = text.substr(text.size() - len);
    if (white_prefix(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string collect_from_code(std::string_view text) { return collect_while(text, ascii_alnum); }

std::string collect_error_code(std::string_view text) {
  return collect_while(text, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::string collect_digits(std::string_view text) {
  return collect_while(text, [](char c) { return c >= '0' && c <= '9'; });
}

// With n = 2, "aéb" gives "aé", which is 3 bytes: the limit counts characters, so a multi-byte one
// is never split.
std::string collect_limited(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    // Continuation bytes belong to the character that began before them.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

std::size_t leading_white_length(std::string_view text) { return white_prefix(text); }

// The result points into the caller's text and must not outlive it.
std::string_view trim_white(std::string_view text) {
  while (std::size_t n = white_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = white_suffix(text)) text.remove_suffix(n);
  return text;
}

}  // namespace zonte::login
