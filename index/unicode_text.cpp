/*
 * Trims, counts, lower-cases, validates and repairs UTF-8 text, with ICU handling what lies
 * outside ASCII. Trimming and word counting walk the text one code point at a time and share one
 * definition of white space, so they agree on where words end. Lower-casing takes a detour through
 * UTF-16, while validation and repair run their own decoding loops to see broken sequences. ICU
 * positions are int32_t, so a text has to stay below 2 GiB. The functions share no state.
 */
#include "index/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace zonte::index {
namespace {

bool ascii_space(unsigned char c) {
  // The range 0x09 to 0x0D is tab, line feed, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  const auto length = static_cast<int32_t>(text.size());
  auto pos = static_cast<int32_t>(i);
  U8_NEXT(text.data(), pos, length, c);
  i = static_cast<std::size_t>(pos);
  // U8_NEXT gives a negative value for a broken sequence but still advances, so loops over the
  // text end. The replacement character is not white space, so broken bytes count as part of a
  // word.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // Needs end > 0. It steps back over continuation bytes (10xxxxxx): for 'a' followed by C2 A0 and
  // end 3, it passes A0 at 2 and returns 1.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool all_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
  // This ICU test follows the White_Space property, which includes the no-break space U+00A0;
  // u_isWhitespace would leave it out.
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Decodes with a copy of the position, so the first character that is not white space stays in
    // the result.
    std::size_t next = begin;
    if (!is_unicode_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps text of nothing but white space from being walked twice and gives an
  // empty view.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    std::size_t probe = start;
    if (!is_unicode_space(next_code_point(text, probe))) break;
    end = start;
  }
  // The result points into the caller's bytes and must not outlive them.
  return text.substr(begin, end - begin);
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    bool space;
    if (byte < 0x80) {
      space = ascii_space(byte);
      ++i;
    } else {
      space = is_unicode_space(next_code_point(text, i));
    }
    // A word is counted at its first character, so runs of white space add nothing: "a  b" gives
    // 2.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::string lower_full(std::string_view text) {
  if (all_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // UTF-8 -> UTF-16 -> lower (root locale: no language-specific rules) -> UTF-8.
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // The first call has no buffer and just measures. It reports an overflow, so status is reset
  // before the real call; ICU functions do nothing when handed a failed status.
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> source(static_cast<std::size_t>(units) + 1);
  u_strFromUTF8WithSub(source.data(), units + 1, &units, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);
  // Full lower-casing grows a text at most threefold.
  std::vector<UChar> lowered(static_cast<std::size_t>(units) * 3 + 1);
  status = U_ZERO_ERROR;
  const int32_t lowered_units = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                             source.data(), units, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &bytes, lowered.data(), lowered_units, &status);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, &bytes, lowered.data(), lowered_units, &status);
  // The string has exactly the measured size, with no room for a terminator. ICU's warning about
  // that is expected and harmless, since std::string keeps its own length.
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    auto pos = static_cast<int32_t>(i);
    U8_NEXT(bytes.data(), pos, length, c);
    // Overlong forms, surrogates, values above U+10FFFF and sequences cut off at the end all come
    // out negative. Empty input is valid.
    if (c < 0) return false;
    i = static_cast<std::size_t>(pos);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // A first estimate: a single broken byte grows to three, so "a\xFFb" turns from 3 bytes into 5.
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < bytes.size()) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      // Copy a whole ASCII run at once: most meeting text is ASCII.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    UChar32 c = 0;
    auto pos = static_cast<int32_t>(i);
    // U8_NEXT stops after the maximal valid prefix of a broken sequence, so each broken
    // sequence becomes exactly one replacement character.
    U8_NEXT(bytes.data(), pos, length, c);
    if (c < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      // Copies the original bytes instead of encoding again, so valid input comes out unchanged.
      out.append(bytes.substr(i, static_cast<std::size_t>(pos) - i));
    }
    i = static_cast<std::size_t>(pos);
  }
  return out;
}

}  // namespace zonte::index
