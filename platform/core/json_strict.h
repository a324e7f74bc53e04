#pragma once
// JSON reading that refuses what nlohmann accepts by default: a byte-order mark, duplicate
// member names, nesting past a depth limit, bytes that are not UTF-8, and integer literals that
// do not fit a signed 64-bit integer (nlohmann would quietly turn them into doubles).
// Text after the value other than JSON white space is refused too.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {

enum class JsonRefusal { syntax, bom, bad_utf8, duplicate_key, too_deep, number_range };

struct StrictJsonError {
  JsonRefusal refusal;
  std::string detail;  // a short developer note (never user text, never shows the input)
};

struct StrictJsonOptions {
  size_t max_depth = 128;            // objects and arrays nested deeper than this are refused
  bool allow_duplicate_keys = false; // when allowed, the last value wins
  bool check_int64 = true;           // integer literals must fit int64_t
};

std::expected<nlohmann::json, StrictJsonError> parse_json_strict(std::string_view text,
                                                                 const StrictJsonOptions& options = {});

// The reader's complaint about a JSON text, never quoting it: the text may hold a secret (a
// cut-off token answer would otherwise reach an error text as "last read: '...'").
std::string json_error_text(const nlohmann::json::exception& error);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The value as a signed 64-bit integer when it is an integer number that fits, else nothing.
std::optional<int64_t> json_int64(const nlohmann::json& value);

}  // namespace zonte
