#pragma once
// Small Unicode helpers the back end shares where ICU would be too much: building UTF-8 from code
// points and the White_Space property used to trim and split user-visible names.

#include <string>

namespace zonte {

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace zonte
