/*
 * Pins down the exact texts that the live payload code produces and accepts. One test compares
 * event JSON byte for byte, one sends an event through FakeApp and inspects what it recorded, and
 * one runs a table of start requests against their expected failure texts. A change of wording,
 * key order or check order in the conversion shows up here as a failing string comparison.
 */
#include "ai/live_payloads.h"

#include "platform/core/fake_app.h"

#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using nlohmann::json;

// Compares raw text because parsed JSON would hide a change in key order, spacing or escaping.
TEST(LivePayloads, EventJsonByteForByte) {
  EXPECT_EQ(live_event_json({LiveLeg::You, LiveEventKind::Closed, ""}), R"({"leg":"you","kind":"closed","text":""})");
  EXPECT_EQ(live_event_json({LiveLeg::Them, LiveEventKind::Final, "he said \"hi\"\n"}),
            R"({"leg":"them","kind":"final","text":"he said \"hi\"\n"})");
  EXPECT_EQ(live_event_json({LiveLeg::Them, LiveEventKind::Interim, "é"}), "{\"leg\":\"them\",\"kind\":\"interim\",\"text\":\"é\"}");
  EXPECT_EQ(live_event_json({LiveLeg::You, LiveEventKind::Degraded, "x"}), R"({"leg":"you","kind":"degraded","text":"x"})");
  EXPECT_EQ(live_event_json({LiveLeg::You, LiveEventKind::Recovered, ""}), R"({"leg":"you","kind":"recovered","text":""})");
  // Bytes that are not UTF-8 are replaced, never dropped with the whole event.
  EXPECT_EQ(live_event_json({LiveLeg::You, LiveEventKind::Final, "a\xff"}),
            "{\"leg\":\"you\",\"kind\":\"final\",\"text\":\"a\xEF\xBF\xBD\"}");
}

TEST(LivePayloads, EmitGoesToMainOnly) {
  FakeApp app;
  emit_live_event(app, {LiveLeg::Them, LiveEventKind::Final, "ok"});
  auto emits = app.emits_named("ai:live");
  ASSERT_EQ(emits.size(), 1u);
  EXPECT_EQ(emits[0].target.window, "main");
  // Here the payload is compared as parsed JSON, so the order of keys plays no part.
  EXPECT_EQ(emits[0].payload, (json{{"leg", "them"}, {"kind", "final"}, {"text", "ok"}}));
}

TEST(LivePayloads, StartRequestConversionTexts) {
  struct Case {
    const char* input;
    const char* failure;  // nullptr: converts
  };
  // The first five rows convert: they cover extra keys, an empty list, an empty language, the
  // array form of both structs and a leg given as a single-key object. The remaining rows fail,
  // and the last one shows that a bad second leg rejects the whole request.
  const Case cases[] = {
      {R"({"legs":[{"leg":"you","lang":"en"},{"leg":"them","lang":"de"}]})", nullptr},
      {R"({"legs":[],"extra":1})", nullptr},
      {R"({"legs":[{"leg":"them","lang":"","x":true}]})", nullptr},
      {R"([[["you","en"]]])", nullptr},
      {R"({"legs":[{"leg":{"them":null},"lang":"en"}]})", nullptr},
      {R"({})", "missing field `legs`"},
      {R"([])", "invalid length 0, expected struct StartRequest with 1 element"},
      {R"([[],[]])", "invalid length 2, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct StartRequest"},
      {R"(null)", "invalid type: unit value, expected struct StartRequest"},
      {R"({"legs":{}})", "invalid type: map, expected a sequence"},
      {R"({"legs":[{"leg":"You","lang":"en"}]})", "unknown variant `You`, expected `you` or `them`"},
      {R"({"legs":[{"leg":"you"}]})", "missing field `lang`"},
      {R"({"legs":[{"lang":"en"}]})", "missing field `leg`"},
      {R"({"legs":[{}]})", "missing field `leg`"},
      {R"({"legs":[{"leg":"you","lang":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"legs":[{"leg":"you","lang":1.5}]})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"legs":[{"leg":true,"lang":"en"}]})", "invalid type: boolean `true`, expected string or map"},
      {R"({"legs":[{"leg":{"you":null,"them":null},"lang":"en"}]})", "invalid value: map, expected map with a single key"},
      {R"({"legs":[["you"]]})", "invalid length 1, expected struct LegRequest with 2 elements"},
      {R"({"legs":[["you","en",1]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"legs":[7]})", "invalid type: integer `7`, expected struct LegRequest"},
      {R"({"legs":[{"leg":"you","lang":"en"},{"leg":"x","lang":"en"}]})", "unknown variant `x`, expected `you` or `them`"},
  };
  for (const auto& c : cases) {
    // Adds the row's input to a failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.input);
    auto got = start_request_from_json(json::parse(c.input));
    if (c.failure == nullptr) {
      EXPECT_TRUE(got.has_value()) << got.error();
    } else {
      // Must be ASSERT: if the input converted after all, the test has to stop before error() is
      // read from a result that holds a value.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.failure);
    }
  }
  // The table only checks that good rows convert. This case checks the values too: legs keep their
  // order and " de " keeps its spaces.
  auto two = start_request_from_json(json::parse(R"({"legs":[{"leg":"them","lang":" de "},{"leg":"you","lang":"en"}]})"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->legs, (std::vector<LegRequest>{{LiveLeg::Them, " de "}, {LiveLeg::You, "en"}}));
  EXPECT_EQ(start_argument_failure("missing field `legs`"),
            "invalid args `req` for command `ai_live_start`: missing field `legs`");
}

}  // namespace
}  // namespace zonte::ai
