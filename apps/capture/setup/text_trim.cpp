#include "setup/text_trim.h"

#include "platform/core/unicode.h"

#include <cstdint>

namespace zonte::setup {
namespace {

// Decodes the code point starting at `at`; `length` gets its byte count. Malformed bytes count
// as one non-space unit, so they are never trimmed away.
uint32_t decode_at(std::string_view text, size_t at, size_t& length) {
  auto c = static_cast<unsigned char>(text[at]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > text.size()) {
    length = 1;
    return 0xFFFFFFFF;
  }
  uint32_t code = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  length = n;
  return code;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    if (!is_unicode_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t length = 0;
    uint32_t code = decode_at(text, start, length);
    if (start + length != end || !is_unicode_white_space(code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zonte::setup
