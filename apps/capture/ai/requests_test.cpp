// The readers of the page's requests: keys or arrays in field order, null for absent where
// allowed, and the reader's messages.

#include "ai/requests.h"

#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using nlohmann::json;

// The good input mixes the accepted forms: a line by key, a line as a two-value array, a line with
// a null speaker, an empty langName, a null topic and an unknown key x.
TEST(RequestReaders, SummaryRequests) {
  auto ok = read_summary_request(json::parse(
      R"({"lines":[{"ts":"1","text":"a","speaker":"them"},["2","b"],{"ts":"3","text":"c","speaker":null}],"langName":"","topic":null,"x":1})"));
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->lines.size(), 3u);
  EXPECT_EQ(ok->lines[0].speaker, "them");
  EXPECT_EQ(ok->lines[1].ts, "2");
  EXPECT_EQ(ok->lines[1].speaker, std::nullopt);
  EXPECT_EQ(ok->lines[2].speaker, std::nullopt);
  EXPECT_EQ(ok->topic, std::nullopt);
  // The array form takes an empty list of lines, and the blanks around the topic survive because
  // the readers do not trim.
  auto array = read_summary_request(json::parse(R"([[], "Norwegian", " t "])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->lang_name, "Norwegian");
  EXPECT_EQ(array->topic, " t ");

  struct Case {
    std::string json, error;
  };
  // The messages are compared whole, so any change of wording in the reader or in invalid_type
  // shows up here. Errors inside a line appear without the line's position, and [[]] fails on its
  // length because langName, the second field, is required.
  for (const Case& c : {
           Case{R"({"lines":[]})", "missing field `langName`"},
           Case{R"({"langName":"x"})", "missing field `lines`"},
           Case{R"({"lines":{},"langName":"x"})", "invalid type: map, expected a sequence"},
           Case{R"({"lines":[],"langName":null})", "invalid type: null, expected a string"},
           Case{R"({"lines":[],"langName":"x","topic":5})", "invalid type: integer `5`, expected a string"},
           Case{R"({"lines":[{"ts":"1"}],"langName":"x"})", "missing field `text`"},
           Case{R"({"lines":[5],"langName":"x"})", "invalid type: integer `5`, expected struct SummaryLine"},
           Case{R"({"lines":[["1","a","you","x"]],"langName":"x"})",
                "invalid length 4, expected struct SummaryLine with 3 elements"},
           Case{R"([[]])", "invalid length 1, expected struct SummaryRequest with 3 elements"},
           Case{R"([[],"x",null,1])", "invalid length 4, expected struct SummaryRequest with 3 elements"},
           Case{R"("req")", "invalid type: string \"req\", expected struct SummaryRequest"},
       }) {
    auto read = read_summary_request(json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

// With only the three required fields the defaults show: photo and an empty tail.
TEST(RequestReaders, DescribeRequests) {
  auto ok = read_describe_request(json::parse(R"({"imageBase64":"aGk=","mime":"image/png","langName":"English"})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, ImageKind::photo);
  EXPECT_TRUE(ok->transcript_tail.empty());
  // All seven values by position. The null in fourth place leaves the name unset, and the empty
  // string in the tail is kept as an entry.
  auto full = read_describe_request(json::parse(
      R"(["aGk=","image/jpeg","English",null," M ",["a",""],"screenshot"])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->name, std::nullopt);
  EXPECT_EQ(full->topic, " M ");
  EXPECT_EQ(full->transcript_tail, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(full->kind, ImageKind::screenshot);

  struct Case {
    std::string json, error;
  };
  // The three required fields without the outer braces, so that each case can add one faulty
  // field.
  const std::string base = R"("imageBase64":"x","mime":"image/png","langName":"E")";
  // A null kind or tail fails here, although a null name or topic is accepted. The last case has
  // seven good values and an eighth, which is refused for its length alone.
  for (const Case& c : {
           Case{"{" + base + R"(,"kind":null})", "invalid type: null, expected enum ImageKind"},
           Case{"{" + base + R"(,"kind":"Screenshot"})", "unknown variant `Screenshot`, expected `photo` or `screenshot`"},
           Case{"{" + base + R"(,"transcriptTail":null})", "invalid type: null, expected a sequence"},
           Case{"{" + base + R"(,"transcriptTail":["a",1]})", "invalid type: integer `1`, expected a string"},
           Case{R"({"imageBase64":"x","mime":"image/png"})", "missing field `langName`"},
           Case{R"(["x","image/png"])", "invalid length 2, expected struct DescribeRequest with 7 elements"},
           Case{R"(["x","image/png","E",null,null,[],"photo",1])",
                "invalid length 8, expected struct DescribeRequest with 7 elements"},
       }) {
    auto read = read_describe_request(json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace zonte::ai
