#pragma once
// The class of an operating-system error as one CamelCase word ("NotFound",
// "PermissionDenied", ..., "Uncategorized"), as the index client's log lines and the data of
// "delete_failed" spell it.

#include <string_view>

namespace zonte::index {

std::string_view error_kind_word(int error_number);

}  // namespace zonte::index
