#pragma once
// application/x-www-form-urlencoded as the WHATWG URL standard serialises and parses it:
// letters, digits, "*", "-", "." and "_" stay, a space is "+", every other byte is escaped.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zonte::oauth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

std::string form_escape(std::string_view text);
std::string form_encode(const FormPairs& pairs);

// Splits at "&" and the first "=", reads "+" as a space, decodes percent-escapes, and turns
// invalid UTF-8 into U+FFFD. Empty pieces are skipped.
FormPairs form_decode(std::string_view query);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zonte::oauth
