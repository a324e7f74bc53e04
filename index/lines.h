#pragma once
// "read_lines": a range of the complete lines of one stored text file of a meeting, within a
// byte budget so that the answer stays under the client's answer-line limit.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "index/queries.h"

namespace zonte::index {

// 64 KiB under 16 MiB: the most the "lines" array may take in the answer text.
inline constexpr std::size_t line_budget = 0xFF0000;

// Bytes that `text` takes as a JSON string in an answer line (quotes and escapes included).
std::size_t json_string_cost(std::string_view text);

QueryResult read_lines(sqlite3* db, const nlohmann::json& params, std::size_t budget);

}  // namespace zonte::index
