#pragma once
// Small leading cuts of a text that the error texts of the sign-in share.

#include <cstddef>
#include <string>
#include <string_view>

namespace zonte::login {

std::string collect_from_code(std::string_view text);   // leading ASCII letters and digits
std::string collect_error_code(std::string_view text);  // leading a-z and "_"
std::string collect_digits(std::string_view text);      // leading ASCII digits
// At most the first n characters (Unicode scalar values) of UTF-8 text.
std::string collect_limited(std::string_view text, std::size_t n);

// Trims Unicode white space at both ends (ASCII and the common wide spaces).
std::string_view trim_white(std::string_view text);
// Byte length of the white-space character that begins `text`, 0 when it begins otherwise.
std::size_t leading_white_length(std::string_view text);

}  // namespace zonte::login
