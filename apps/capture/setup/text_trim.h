#pragma once
// Trimming of Unicode white space (the White_Space property) at both ends of a UTF-8 text, as
// the setup files' rules trim their values.

#include <string_view>

namespace zonte::setup {

std::string_view trim_unicode_space(std::string_view text);

}  // namespace zonte::setup
