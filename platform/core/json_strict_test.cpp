#include "platform/core/json_strict.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zonte {
namespace {

TEST(JsonStrict, RefusalsTable) {
  struct Case {
    std::string text;
    JsonRefusal refusal;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", JsonRefusal::bom},
      {"{\"a\":1,\"a\":2}", JsonRefusal::duplicate_key},
      {"{\"o\":{\"a\":1,\"b\":{},\"a\":3}}", JsonRefusal::duplicate_key},
      {"\"\xC3\x28\"", JsonRefusal::bad_utf8},
      {"\"\xED\xA0\x80\"", JsonRefusal::bad_utf8},          // an encoded surrogate
      {"\"\xC0\xAF\"", JsonRefusal::bad_utf8},              // an overlong "/"
      {"9223372036854775808", JsonRefusal::number_range},  // INT64_MAX + 1
      {"-9223372036854775809", JsonRefusal::number_range},
      {"{} x", JsonRefusal::syntax},
      {"{}{}", JsonRefusal::syntax},
      {"", JsonRefusal::syntax},
      {"{'a':1}", JsonRefusal::syntax},
      {"[1,]", JsonRefusal::syntax},
      {"/*c*/{}", JsonRefusal::syntax},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().refusal, c.refusal) << c.text;
  }
}

TEST(JsonStrict, Utf8ValidityTable) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},
      {"\xC2\x80", true},                // U+0080, the first two-byte value
      {"\xE0\xA0\x80", true},            // U+0800, the first three-byte value
      {"\xF0\x90\x80\x80", true},        // U+10000, the first four-byte value
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF, the last value
      {"\xEF\xBF\xBD", true},            // U+FFFD
      {"\xE0\x80\xAF", false},           // "/" overlong in three bytes
      {"\xE0\x9F\xBF", false},           // U+07FF overlong in three bytes
      {"\xF0\x80\x80\xAF", false},       // "/" overlong in four bytes
      {"\xF0\x8F\xBF\xBF", false},       // U+FFFF overlong in four bytes
      {"\xF4\x90\x80\x80", false},       // U+110000, above the last value
      {"\xED\xBF\xBF", false},           // a low surrogate
      {"\xE2\x82", false},                // truncated at the end
      {"\xE2\x82x", false},               // truncated before ASCII
      {"\xF0\x90\x80", false},           // four-byte sequence cut short
      {"\x80", false},                    // a lone continuation byte
      {"\xF5\x80\x80\x80", false},       // a lead byte no value starts with
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
}

TEST(JsonStrict, AcceptsPlainJsonAndKeepsValues) {
  auto parsed = parse_json_strict(" {\"a\":[1,-2,3.5,\"h\xC3\xA9\",null,true],\"b\":{\"c\":9223372036854775807}}\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().detail;
  EXPECT_EQ((*parsed)["a"][3], "h\xC3\xA9");
  EXPECT_EQ(json_int64((*parsed)["b"]["c"]), INT64_MAX);
  EXPECT_EQ(json_int64((*parsed)["a"][1]), -2);
  EXPECT_EQ(json_int64((*parsed)["a"][2]), std::nullopt);
  // Same names in different objects are not duplicates.
  EXPECT_TRUE(parse_json_strict("[{\"a\":1},{\"a\":2}]").has_value());
}

TEST(JsonStrict, DepthLimitAndOptions) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  StrictJsonOptions options;
  options.max_depth = 10;
  EXPECT_TRUE(parse_json_strict(nested(10), options).has_value());
  auto deep = parse_json_strict(nested(11), options);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().refusal, JsonRefusal::too_deep);
  // A hostile depth is refused without exhausting the stack.
  EXPECT_FALSE(parse_json_strict(nested(200000)).has_value());

  options.allow_duplicate_keys = true;
  auto last_wins = parse_json_strict("{\"a\":1,\"a\":2}", options);
  ASSERT_TRUE(last_wins.has_value());
  EXPECT_EQ((*last_wins)["a"], 2);

  options.check_int64 = false;
  EXPECT_TRUE(parse_json_strict("18446744073709551616", options).has_value());
}

}  // namespace
}  // namespace zonte
