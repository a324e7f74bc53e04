#pragma once
// How the command readers word a JSON value they did not expect, shared by the dispatcher and
// the owners that read their own records: "string \"x\"", "integer `5`", "sequence", "map", ...

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace zonte {

std::string describe_json_value(const nlohmann::json& value);
// "invalid type: {value}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// "unknown variant `{text}`, expected `a`" / "expected one of `a`, `b`".
std::string unknown_variant(std::string_view text, std::span<const std::string_view> variants);

}  // namespace zonte
