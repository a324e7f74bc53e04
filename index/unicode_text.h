#pragma once
// Unicode helpers for meeting texts: white space, trimming, words, lower case, lossy UTF-8.
// Texts handed to these helpers (except `utf8_lossy` and `is_valid_utf8`) must be valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace zonte::index {

// True for characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

// Number of maximal runs of characters that are not Unicode white space.
std::size_t count_words(std::string_view text);

// Full Unicode lower-case mapping (final sigma included), no other folding.
std::string lower_full(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zonte::index
