/*
 * Cuts a raw query into terms and builds from them the FTS5 expressions for word search and for
 * trigram search. A query goes through tokenize_query first; its terms then feed
 * word_match_expression directly, or near_words, whose pieces distinct_trigrams folds and slices
 * for trigram_match_expression. Terms and pieces stay unfolded until the trigram step. The loops
 * that read text by character rely on next_char to move forward on malformed bytes too, so they
 * end on any input.
 */
#include "index/search_terms.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace zonte::index {
namespace {

// Neither white space nor a letter or digit, so malformed bytes stay inside a query term but end a
// word in split_words.
constexpr char32_t replacement_char = 0xFFFD;

// Base letter and the lower-case letters folded to it. Exactly these; ø, æ, œ, ß, đ, ł, þ and
// the like stay as they are.
constexpr std::array<std::pair<char, std::string_view>, 19> folding_rows{{
    {'a', "àáâãäåāăąǎǟǡǻȁȃȧạảấầẩẫậắằẳẵặ"},
    {'c', "çćĉċč"},
    {'d', "ď"},
    {'e', "èéêëēĕėęěȅȇȩẹẻẽếềểễệ"},
    {'g', "ĝğġģǧǵ"},
    {'h', "ĥȟ"},
    {'i', "ìíîïĩīĭįǐȉȋịỉ"},
    {'j', "ĵǰ"},
    {'k', "ķǩ"},
    {'l', "ĺļľ"},
    {'n', "ñńņňǹ"},
    {'o', "òóôõöōŏőǒǫǭȍȏȫȭȯȱọỏốồổỗộớờởỡợơ"},
    {'r', "ŕŗřȑȓ"},
    {'s', "śŝşšș"},
    {'t', "ţťț"},
    {'u', "ùúûüũūŭůűųǔǖǘǚǜȕȗụủứừửữựư"},
    {'w', "ŵ"},
    {'y', "ýÿŷȳỳỵỷỹ"},
    {'z', "źżž"},
}};

// Inverts the rows into a letter-to-base lookup, built once on first use. The keys are lower-case
// only, so a character must be lower-cased before it is looked up.
const std::unordered_map<char32_t, char>& folding_table() {
  static const std::unordered_map<char32_t, char> table = [] {
    std::unordered_map<char32_t, char> t;
    for (const auto& [base, letters] : folding_rows) {
      std::size_t pos = 0;
      while (pos < letters.size()) t.emplace(next_char(letters, pos), base);
    }
    return t;
  }();
  return table;
}

// Appends the full lower-case mapping of one character (one to three characters).
void append_lower(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  // Two UTF-16 units hold any scalar value. The append macro checks no bounds, so c must not
  // exceed 0x10FFFF, which next_char guarantees.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dest[8];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dest, 8, src, src_len, "", &err);
  // A failed or overlong mapping keeps the character as it was, so no text is lost.
  if (U_FAILURE(err) || n > 8) {
    out.push_back(c);
    return;
  }
  // One character can yield several: İ becomes i followed by U+0307, and fold_char_into then drops
  // the mark.
  for (int32_t i = 0; i < n;) {
    UChar32 lc;
    U16_NEXT(dest, i, n, lc);
    out.push_back(static_cast<char32_t>(lc));
  }
}

void fold_char_into(std::string& out, char32_t c, std::u32string& scratch) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  // The caller owns scratch and passes it again for each character, which saves an allocation per
  // character; it must be emptied here or earlier letters would be repeated.
  scratch.clear();
  append_lower(scratch, c);
  const auto& table = folding_table();
  for (char32_t lc : scratch) {
    if (lc >= 0x300 && lc <= 0x36F) continue;
    // The table has no ASCII keys, so a mapping that lands in ASCII skips the lookup.
    if (lc > 0x7F) {
      if (auto it = table.find(lc); it != table.end()) {
        out.push_back(it->second);
        continue;
      }
    }
    append_utf8(out, lc);
  }
}

bool has_letter_or_digit(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_letter_or_digit(next_char(text, pos))) return true;
  }
  return false;
}

std::size_t letter_or_digit_count(std::string_view text) {
  std::size_t n = 0, pos = 0;
  while (pos < text.size()) {
    if (is_letter_or_digit(next_char(text, pos))) ++n;
  }
  return n;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Beyond ASCII, number characters such as ² and ½ count as well as alphabetic ones. This test
// decides where words begin and end and which query terms survive.
bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  const auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(uc);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Requires pos < text.size(). For the bytes C3 A9 the lead byte gives 3, and (3 << 6) | 0x29 is
// 0xE9, é.
char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return replacement_char;
  }
  if (pos + len > text.size()) {
    ++pos;
    return replacement_char;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a valid character that starts inside the broken sequence
      // is still decoded.
      ++pos;
      return replacement_char;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum for each length rejects overlong forms: C0 80 would decode to 0, below 0x80.
  // Surrogates are rejected because they are not scalar values.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return replacement_char;
  }
  pos += len;
  return c;
}

// Does not validate c; callers pass decoded or case-mapped characters.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Works in one forward pass, since UTF-8 is decoded from the front: end moves up only after a
// character that is not white space. The result is a view into the argument and must not outlive
// it.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_char(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::u32string scratch;
  std::size_t pos = 0;
  while (pos < text.size()) fold_char_into(out, next_char(text, pos), scratch);
  return out;
}

std::vector<QueryTerm> tokenize_query(std::string_view q) {
  std::vector<QueryTerm> terms;
  std::string buffer;
  bool in_phrase = false;
  // A piece without a letter or digit, such as "!!" or an empty pair of quotes, gives no term.
  auto finish = [&](bool phrase) {
    if (has_letter_or_digit(buffer)) {
      terms.push_back({std::string(trim_white_space(buffer)), phrase});
    }
    buffer.clear();
  };
  std::size_t pos = 0;
  while (pos < q.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(q, pos);
    if (c == '"') {
      // Closes the text before the quote under the old state, then toggles. Thus ab"cd ef" gives
      // the plain term ab and the phrase cd ef, with no white space needed between them.
      finish(in_phrase);
      in_phrase = !in_phrase;
    } else if (!in_phrase && is_white_space(c)) {
      finish(false);
    } else {
      buffer.append(q.substr(start, pos - start));
    }
  }
  // An unclosed quote makes the rest of the query a phrase.
  finish(in_phrase);
  return terms;
}

std::string quote_term(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Going byte by byte is enough, because no byte of a multi-byte UTF-8 character equals the
  // double quote.
  for (char ch : text) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

std::string word_match_expression(const std::vector<QueryTerm>& terms,
                                  const std::vector<bool>& dropped) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i < dropped.size() && dropped[i]) continue;
    if (!out.empty()) out += " OR ";
    out += quote_term(terms[i].text);
    // Last means last of all terms, not last of the kept ones: if the final term is dropped, no
    // other term becomes a prefix.
    const bool last = i + 1 == terms.size();
    if (last && !terms[i].phrase && letter_or_digit_count(terms[i].text) >= 2) out += " *";
  }
  return out;
}

std::vector<std::string> near_words(const std::vector<QueryTerm>& terms,
                                    const std::vector<bool>& dropped) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].phrase || (i < dropped.size() && dropped[i])) continue;
    const std::string& text = terms[i].text;
    for (const WordSpan& span : split_words(text)) {
      std::string piece = text.substr(span.start, span.end - span.start);
      // Measured after folding, as the trigrams are. Three characters could give only one trigram,
      // while café gives two.
      if (char_count(fold_text(piece)) < 4) continue;
      if (std::find(words.begin(), words.end(), piece) == words.end()) {
        words.push_back(std::move(piece));
      }
    }
  }
  return words;
}

std::vector<std::string> distinct_trigrams(std::string_view text) {
  const std::string folded = fold_text(text);
  // Byte offsets of each character start, so a trigram is a substring.
  std::vector<std::size_t> starts;
  std::size_t pos = 0;
  while (pos < folded.size()) {
    starts.push_back(pos);
    next_char(folded, pos);
  }
  // The closing offset lets the last trigram end at the text's end. For ærø the offsets are 0, 2,
  // 3 and 5, which makes one trigram of five bytes; fewer than four offsets mean fewer than three
  // characters.
  starts.push_back(folded.size());
  std::vector<std::string> trigrams;
  if (starts.size() < 4) return trigrams;
  for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
    std::string tri = folded.substr(starts[i], starts[i + 3] - starts[i]);
    if (std::find(trigrams.begin(), trigrams.end(), tri) == trigrams.end()) {
      trigrams.push_back(std::move(tri));
    }
  }
  return trigrams;
}

std::string trigram_match_expression(const std::vector<std::string>& trigrams) {
  std::string out;
  for (const auto& tri : trigrams) {
    if (!out.empty()) out += " OR ";
    out += quote_term(tri);
  }
  return out;
}

std::vector<WordSpan> split_words(std::string_view text) {
  std::vector<WordSpan> words;
  std::size_t pos = 0;
  bool in_word = false;
  WordSpan current;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (is_letter_or_digit(c)) {
      if (!in_word) {
        current.start = start;
        in_word = true;
      }
      // Moved past each letter, so end is exclusive and leaves out the separator: R&D gives 0 to 1
      // and 2 to 3.
      current.end = pos;
    } else if (in_word) {
      words.push_back(current);
      in_word = false;
    }
  }
  // A word that reaches the end of the text has no separator to close it.
  if (in_word) words.push_back(current);
  return words;
}

// Each malformed byte counts as one character.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0, pos = 0;
  while (pos < text.size()) {
    next_char(text, pos);
    ++n;
  }
  return n;
}

}  // namespace zonte::index
