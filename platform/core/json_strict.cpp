/*
 * Parses text into one JSON tree and refuses input that a plain parse would let through.
 * parse_json_strict checks the raw bytes first, then the SAX parser calls StrictBuilder, which
 * grows the tree and stops the parse by returning false from a callback. The builder records why
 * it stopped, and that record takes priority over the parser's own verdict. Its stack of open
 * containers points into the tree itself, so a container must be placed before anything can go
 * inside it.
 */
#include "platform/core/json_strict.h"

#include <limits>
#include <vector>

namespace zonte {
namespace {

using nlohmann::json;

class StrictBuilder {
 public:
  StrictBuilder(const StrictJsonOptions& options) : options_(options) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(json::number_integer_t value) { return put(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (options_.check_int64 &&
        value > static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return refuse(JsonRefusal::number_range, "integer does not fit 64 bits");
    }
    // Keep every integer signed, so readers never need to ask which kind they got.
    return put(json(static_cast<json::number_integer_t>(value)));
  }
  bool number_float(json::number_float_t value, const json::string_t& literal) {
    // A literal without a point or exponent is an integer that overflowed the parser's 64-bit
    // types, such as 18446744073709551616; 1e3 and 3.5 were written as floating point and pass.
    if (options_.check_int64 && literal.find_first_of(".eE") == std::string::npos) {
      return refuse(JsonRefusal::number_range, "integer does not fit 64 bits");
    }
    return put(json(value));
  }
  bool string(json::string_t& value) { return put(json(std::move(value))); }
  bool binary(json::binary_t&) { return refuse(JsonRefusal::syntax, "binary value"); }
  bool start_object(size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    // A member is inserted when its value arrives, which is before the next name, so contains()
    // sees the earlier members of this object.
    if (!options_.allow_duplicate_keys && stack_.back()->contains(name)) {
      return refuse(JsonRefusal::duplicate_key, "a member name appears twice");
    }
    key_ = std::move(name);
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception&) {
    return refuse(JsonRefusal::syntax, "syntax error at byte " + std::to_string(position));
  }

  std::optional<StrictJsonError>& error() { return error_; }
  json& root() { return root_; }

 private:
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    // Checked before placing: with max_depth 10 the tenth container gives 9 + 1 and passes, the
    // eleventh gives 11 and is refused.
    if (stack_.size() + 1 > options_.max_depth) {
      return refuse(JsonRefusal::too_deep, "nested too deeply");
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool refuse(JsonRefusal refusal, std::string detail) {
    // The first refusal is kept; a later one does not replace it.
    if (!error_) error_ = StrictJsonError{refusal, std::move(detail)};
    return false;
  }

  const StrictJsonOptions& options_;
  json root_;
  // Open containers, outermost first, not owned. Only the innermost one grows, so the pointers to
  // its ancestors stay valid while it is open.
  std::vector<json*> stack_;
  std::string key_;
  std::optional<StrictJsonError> error_;
};

}  // namespace

std::string json_error_text(const nlohmann::json::exception& error) {
  if (const auto* parse = dynamic_cast<const json::parse_error*>(&error)) {
    return "syntax error at byte " + std::to_string(parse->byte);
  }
  return "not a valid JSON value (error " + std::to_string(error.id) + ")";
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    // C0 and C1 could only start overlong forms and F5 upward lies past U+10FFFF, so those leads
    // fall through to the refusal, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::expected<json, StrictJsonError> parse_json_strict(std::string_view text,
                                                       const StrictJsonOptions& options) {
  // The mark is valid UTF-8 and the parser would skip it, so it needs its own test.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(StrictJsonError{JsonRefusal::bom, "starts with a byte-order mark"});
  }
  if (!is_valid_utf8(text)) {
    return std::unexpected(StrictJsonError{JsonRefusal::bad_utf8, "not UTF-8"});
  }
  StrictBuilder builder(options);
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (builder.error()) return std::unexpected(std::move(*builder.error()));
  if (!ok) return std::unexpected(StrictJsonError{JsonRefusal::syntax, "not JSON"});
  return std::move(builder.root());
}

std::optional<int64_t> json_int64(const json& value) {
  // is_number_integer() is true for unsigned values as well, hence the second test.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace zonte
