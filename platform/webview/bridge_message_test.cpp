/*
 * Checks the text protocol between a page and the shell in both directions. Page messages go
 * through parse_page_message, which yields an InvokeMessage, an EmitMessage or nothing. Going
 * back, reply, event and channel frames are built as JSON, and delivery_script wraps them into one
 * call for the page to run. The helpers around raw calls (path, body cap, base64) are checked
 * alongside. The tests share no state and can run in any order.
 */
#include "platform/webview/bridge_message.h"

#include <gtest/gtest.h>

namespace zonte::webview {
namespace {

using nlohmann::json;

TEST(BridgeMessage, InvokeAndEmitParse) {
  auto invoke = parse_page_message(R"({"kind":"invoke","id":7,"cmd":"greet","args":{"name":"Ada"}})");
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.command, "greet");
  EXPECT_EQ(call.args, json({{"name", "Ada"}}));

  // Args left out become an empty object, not null and not a refusal, so a command can look up
  // keys without first checking the type.
  auto no_args = parse_page_message(R"({"kind":"invoke","id":1,"cmd":"x"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(std::get<InvokeMessage>(*no_args).args, json::object());
  EXPECT_FALSE(std::get<InvokeMessage>(*no_args).refusal);

  auto to_one = parse_page_message(R"({"kind":"emit","event":"panel:snapshot","payload":[1,2],"target":"panel"})");
  ASSERT_TRUE(to_one);
  const auto& emit = std::get<EmitMessage>(*to_one);
  EXPECT_EQ(emit.event, "panel:snapshot");
  EXPECT_EQ(emit.payload, json({1, 2}));
  EXPECT_EQ(emit.target, "panel");

  // The page's emit sends a null target when none was given, so null must read as no target, not
  // as a type error. A payload left out reads as JSON null.
  auto to_all = parse_page_message(R"({"kind":"emit","event":"e","target":null})");
  ASSERT_TRUE(to_all);
  EXPECT_FALSE(std::get<EmitMessage>(*to_all).target);
  EXPECT_TRUE(std::get<EmitMessage>(*to_all).payload.is_null());
}

// These give no message at all, unlike a bad args value, which still yields a call that can be
// answered under its id. An id must be a non-negative number, so -1 and "1" both fail.
TEST(BridgeMessage, MalformedMessagesAreRefused) {
  for (std::string_view text : {
           "", "not json", "[]", R"({"id":1})", R"({"kind":"invoke","cmd":"x"})",
           R"({"kind":"invoke","id":-1,"cmd":"x"})", R"({"kind":"invoke","id":"1","cmd":"x"})",
           R"({"kind":"invoke","id":1,"cmd":5})", R"({"kind":"emit"})", R"({"kind":"emit","event":""})",
           R"({"kind":"emit","event":"e","target":3})", R"({"kind":"unknown"})",
       }) {
    EXPECT_FALSE(parse_page_message(text)) << text;
  }
}

// Commands read their arguments as an object; anything else is answered with a failure before
// any command sees it (an array used to reach the file plug-in and abort the program).
TEST(BridgeMessage, InvokeArgsThatAreNotAnObjectAreRefused) {
  // The empty array is listed because it must not pass for an empty object.
  for (std::string_view args : {"[1]", "1", "\"x\"", "true", "[]"}) {
    const std::string text = R"({"kind":"invoke","id":3,"cmd":"plugin:fs|close","args":)" + std::string(args) + "}";
    auto parsed = parse_page_message(text);
    ASSERT_TRUE(parsed) << text;
    const auto& call = std::get<InvokeMessage>(*parsed);
    EXPECT_EQ(call.id, 3u);
    EXPECT_EQ(call.refusal, "invalid args for command plugin:fs|close: expected an object") << text;
    EXPECT_EQ(call.args, json::object());
  }
  // Null counts as args left out, so it is not refused.
  auto null_args = parse_page_message(R"({"kind":"invoke","id":4,"cmd":"x","args":null})");
  ASSERT_TRUE(null_args);
  EXPECT_FALSE(std::get<InvokeMessage>(*null_args).refusal);
}

TEST(BridgeMessage, RawBodiesAreReadUpToTheirCap) {
  auto reader = [](std::string source) {
    // Hands out at most 3 bytes a call and then 0 for the end, so ten letters arrive as 3, 3, 3
    // and 1. Code that took a short read for the end would return just "abc".
    return [source = std::move(source), at = std::size_t{0}](char* buffer, std::size_t size) mutable -> std::ptrdiff_t {
      const std::size_t n = std::min<std::size_t>({size, source.size() - at, 3});
      std::copy_n(source.data() + at, n, buffer);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    };
  };
  EXPECT_EQ(read_capped(reader("abcdefghij"), 10), "abcdefghij");
  EXPECT_EQ(read_capped(reader(""), 10), "");
  // One byte over the cap gives no body at all rather than the first ten bytes; exactly ten,
  // above, still passes.
  EXPECT_FALSE(read_capped(reader("abcdefghijk"), 10));
  EXPECT_EQ(max_raw_body_bytes, 64u << 20);
}

// A marker is an object with that one key and a non-negative integer. With a second key it is
// ordinary data.
TEST(BridgeMessage, ChannelMarkers) {
  EXPECT_EQ(channel_id_of(json::parse(R"({"__zonte_channel__":3})")), 3u);
  EXPECT_FALSE(channel_id_of(json::parse(R"({"__zonte_channel__":"3"})")));
  EXPECT_FALSE(channel_id_of(json::parse(R"({"__zonte_channel__":3,"x":1})")));
  EXPECT_FALSE(channel_id_of(json::parse(R"({"__zonte_channel__":-3})")));
  EXPECT_FALSE(channel_id_of(json(3)));
}

TEST(BridgeMessage, FramesCarryFailureValuesUnchanged) {
  const json index_error = {{"code", -32001}, {"message", "index is off"}};
  EXPECT_EQ(reply_frame(4, Reply::failure(index_error)),
            json({{"kind", "reply"}, {"id", 4}, {"ok", false}, {"value", index_error}}));
  EXPECT_EQ(reply_frame(5, Reply::failure("busy")), json({{"kind", "reply"}, {"id", 5}, {"ok", false}, {"value", "busy"}}));
  EXPECT_EQ(reply_frame(6, Reply::success(json{{"a", 1}})),
            json({{"kind", "reply"}, {"id", 6}, {"ok", true}, {"value", {{"a", 1}}}}));
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  // The bytes 00 FF split into the six-bit values 0, 15 and 60, hence A, P, 8 and one pad.
  EXPECT_EQ(reply_frame(7, Reply::binary(std::string("\x00\xff", 2))),
            json({{"kind", "reply"}, {"id", 7}, {"ok", true}, {"bytes", "AP8="}}));
  EXPECT_EQ(channel_bytes_frame(2, "abc"), json({{"kind", "channel"}, {"id", 2}, {"bytes", "YWJj"}}));
}

TEST(BridgeMessage, DeliveryScriptSurvivesOddText) {
  // Invalid UTF-8 and script-breaking text must neither throw nor escape the call.
  const std::string bad("\xff\xfe</script>\u2028", 15);
  // The 15 bytes of `bad` are 2 invalid ones, 9 for the tag, 3 for U+2028 and the literal's own
  // closing NUL.
  const std::string script = delivery_script({event_frame("e", bad)});
  const std::string head = "window.__zonte_deliver__(", tail = ");";
  ASSERT_TRUE(script.starts_with(head)) << script;
  ASSERT_TRUE(script.ends_with(tail)) << script;
  EXPECT_EQ(script.find('\n'), std::string::npos);
  // Between the two ends is one JSON array: the frame, with each invalid byte as U+FFFD and the
  // rest of the text (the NUL included) kept as it was.
  const json frames = json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
  const std::string kept = std::string("\xEF\xBF\xBD\xEF\xBF\xBD</script>\u2028") + '\0';
  EXPECT_EQ(frames, json::array({event_frame("e", kept)}));
}

TEST(BridgeMessage, Base64) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                        Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64_encode(c.in), c.out);
  }
}

TEST(BridgeMessage, RawCallPaths) {
  EXPECT_EQ(raw_command_from_path("/__zonte__/raw/ai_live_audio"), "ai_live_audio");
  // The page escapes the command with encodeURIComponent, so %3A and %7C must come back as a colon
  // and a bar.
  EXPECT_EQ(raw_command_from_path("/__zonte__/raw/plugin%3Afs%7Cwrite_file"), "plugin:fs|write_file");
  EXPECT_FALSE(raw_command_from_path("/__zonte__/raw/"));
  // A plain slash is refused; in an escaped command name it would arrive as %2F.
  EXPECT_FALSE(raw_command_from_path("/__zonte__/raw/a/b"));
  EXPECT_FALSE(raw_command_from_path("/index.html"));
}

}  // namespace
}  // namespace zonte::webview
