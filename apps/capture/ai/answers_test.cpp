// The answer readers and refusal sorters of both providers, as tables.

#include "ai/azure_call.h"
#include "ai/google_call.h"

#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using nlohmann::json;

// Text and failure share one `std::expected`, so a single comparison covers both. The defaulted
// equality of `AiError` compares all its fields, so a stray status or text would fail a row too.
TEST(GoogleAnswers, ReadAsTheTextOrWhyNot) {
  struct Case {
    std::string answer;
    std::expected<std::string, AiError> result;
  };
  auto err = [](AiError::Kind kind, std::string text = {}) { return std::unexpected(AiError::of(kind, std::move(text))); };
  // Parts marked as thought are left out, the others are joined with nothing between them ("A" and
  // "B" give "AB") and the result is trimmed, Unicode spaces included. Only the first candidate
  // counts. A block reason on the prompt wins over a finish reason: OTHER is expected, not
  // PROHIBITED_CONTENT. Reasons are matched by exact case, so "safety" is just an answer without
  // text. An empty block reason still blocks, while one that is a number is ignored.
  const std::vector<Case> cases = {
      {R"({"candidates":[{"content":{"parts":[{"text":"Hello","thought":true},{"text":"  World  "}]}}]})", "World"},
      {R"({"candidates":[{"content":{"parts":[{"text":"A"},{"inlineData":{}},{"text":"B","thought":false}]}}]})", "AB"},
      {R"({"candidates":[{"content":{"parts":[{"text":"\u2003 x \n"}]}},{"content":{"parts":[{"text":"second"}]}}]})", "x"},
      {"not json", err(AiError::Kind::Unreadable)},
      {R"({"candidates":[{"content":{"parts":[{"text":" "}]},"finishReason":"MAX_TOKENS"}]})", err(AiError::Kind::NoText)},
      {R"({"candidates":[{"content":{"parts":[]},"finishReason":"SAFETY"}]})", err(AiError::Kind::Blocked, "SAFETY")},
      {R"({"candidates":[{"finishReason":"safety"}]})", err(AiError::Kind::NoText)},
      {R"({"candidates":[{"finishReason":"PROHIBITED_CONTENT"}],"promptFeedback":{"blockReason":"OTHER"}})",
       err(AiError::Kind::Blocked, "OTHER")},
      {R"({"promptFeedback":{"blockReason":""}})", err(AiError::Kind::Blocked, "")},
      {R"({"promptFeedback":{"blockReason":5}})", err(AiError::Kind::NoText)},
      {R"({"candidates":{}})", err(AiError::Kind::NoText)},
      {R"([])", err(AiError::Kind::NoText)},
  };
  // The raw answer is added to the failure message because the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(parse_google_answer(c.answer), c.result) << c.answer;
}

TEST(GoogleAnswers, RefusalsSortedByStatus) {
  using K = GoogleStatusClass::Kind;
  struct Case {
    std::uint16_t status;
    std::string body;
    GoogleStatusClass reading;
  };
  // A 403 has two meanings: a missing scope, recognised in plain text whatever its case or by the
  // reason in the JSON details, and otherwise no access. The word from the body is kept only for
  // Other, and only if it is a string, so the status 7 gives an empty one. Even 200 sorts as
  // Other: the sorter has no class for success.
  for (const Case& c : {Case{401, "", {K::Unauthorized, "", 401}},
                        Case{403, "Request had Insufficient Authentication SCOPES", {K::ScopeInsufficient, "", 403}},
                        Case{403, R"({"error":{"details":[{"reason":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}]}})",
                             {K::ScopeInsufficient, "", 403}},
                        Case{403, R"({"error":{"status":"PERMISSION_DENIED"}})", {K::Forbidden, "", 403}},
                        Case{404, "", {K::NotFound, "", 404}}, Case{429, "", {K::Busy, "", 429}},
                        Case{503, "", {K::Busy, "", 503}},
                        Case{500, R"({"error":{"status":"INTERNAL"}})", {K::Other, "INTERNAL", 500}},
                        Case{500, "oops", {K::Other, "", 500}},
                        Case{502, R"({"error":{"status":7}})", {K::Other, "", 502}},
                        Case{200, "{}", {K::Other, "", 200}}}) {
    EXPECT_EQ(classify_google_status(c.status, c.body), c.reading) << c.status << c.body;
  }
}

TEST(AzureAnswers, ReadAsTheTextOrWhyNot) {
  struct Case {
    std::string answer;
    std::expected<std::string, AzureError> result;
  };
  auto err = [](AzureError::Kind kind, std::string text = {}) { return std::unexpected(AzureError::of(kind, std::move(text))); };
  using Z = AzureError::Kind;
  // The content filter outranks text that is present, so "Hi" with that finish reason is Blocked.
  // A refusal counts only when the content is blank, and the error keeps the word "refusal", not
  // the model's sentence. A blank refusal is treated as none.
  const std::vector<Case> cases = {
      {R"({"choices":[{"message":{"content":"  Hi \n"},"finish_reason":"stop"}]})", "Hi"},
      {R"({"choices":[{"message":{"content":"Hi"},"finish_reason":"content_filter"}]})", err(Z::Blocked, "content_filter")},
      {R"({"choices":[{"message":{"content":"  ","refusal":"I cannot help with that."}}]})", err(Z::Blocked, "refusal")},
      {R"({"choices":[{"message":{"content":null,"refusal":" "}}]})", err(Z::NoText)},
      {R"({"choices":[]})", err(Z::NoText)},
      {R"({"choices":[{}]})", err(Z::NoText)},
      {"<html>", err(Z::Unreadable)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_azure_answer(c.answer), c.result) << c.answer;
}

TEST(AzureAnswers, RefusalsSortedByStatus) {
  using K = AzureStatusClass::Kind;
  struct Case {
    std::uint16_t status;
    std::string body;
    AzureStatusClass reading;
  };
  // A 400 is split by its error code: "content_filter" gets its own kind and an empty code, and
  // any other code is kept under Other. The number 1 as a code is not a string, so it reads as
  // empty.
  for (const Case& c : {Case{400, R"({"error":{"code":"content_filter"}})", {K::ContentFilter, "", 400}},
                        Case{400, R"({"error":{"code":"invalid_request"}})", {K::Other, "invalid_request", 400}},
                        Case{400, "", {K::Other, "", 400}}, Case{401, "", {K::Unauthorized, "", 401}},
                        Case{403, "", {K::Forbidden, "", 403}}, Case{404, "", {K::NotFound, "", 404}},
                        Case{429, "", {K::Busy, "", 429}}, Case{503, "", {K::Busy, "", 503}},
                        Case{418, R"({"error":{"code":"rate_limited"}})", {K::Other, "rate_limited", 418}},
                        Case{500, R"({"error":{"code":1}})", {K::Other, "", 500}}}) {
    EXPECT_EQ(classify_azure_status(c.status, c.body), c.reading) << c.status << c.body;
  }
  EXPECT_EQ(azure_error_code(R"({"error":{"code":"x"}})"), "x");
  // Valid JSON that is not an object has no "error" to look up, and the result is empty rather
  // than an exception.
  EXPECT_EQ(azure_error_code("[]"), "");
}

// The bodies are compared as parsed JSON, so the order of keys and the spacing don't matter, but a
// missing or an extra field does.
TEST(RequestBodies, GoogleAndAzureShapes) {
  EXPECT_EQ(google_summary_body("S", "U"),
            json::parse(R"({"systemInstruction":{"parts":[{"text":"S"}]},"contents":[{"role":"user","parts":[{"text":"U"}]}],
              "generationConfig":{"temperature":0.0,"maxOutputTokens":2048,"thinkingConfig":{"thinkingLevel":"minimal"}}})"));
  // JSON equality treats 0 and 0.0 as the same number, so the comparison above can't tell them
  // apart. This line pins the temperature as a float.
  EXPECT_TRUE(google_generation_config(1)["temperature"].is_number_float());
  // The order inside an array does count: the image part is expected before the text part.
  EXPECT_EQ(google_screenshot_body("S", "image/png", "QQ==", "U"),
            json::parse(R"({"systemInstruction":{"parts":[{"text":"S"}]},"contents":[{"role":"user","parts":[
              {"inlineData":{"mimeType":"image/png","data":"QQ=="}},{"text":"U"}]}],
              "generationConfig":{"temperature":0.0,"maxOutputTokens":4096,"thinkingConfig":{"thinkingLevel":"minimal"}}})"));
  // Photos share the limit of 2048 with summaries; screenshots get 4096 with both providers.
  EXPECT_EQ(google_photo_body("S", "image/png", "QQ==", "U")["generationConfig"]["maxOutputTokens"], 2048);
  EXPECT_EQ(azure_summary_body("gpt", "S", "U"),
            json::parse(R"({"model":"gpt","messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}],
              "max_completion_tokens":2048,"reasoning_effort":"none"})"));
  EXPECT_EQ(azure_photo_body("gpt", "S", "image/jpeg", "QQ==", "U"),
            json::parse(R"({"model":"gpt","messages":[{"role":"system","content":"S"},{"role":"user","content":[
              {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QQ=="}},{"type":"text","text":"U"}]}],
              "max_completion_tokens":2048,"reasoning_effort":"none"})"));
  EXPECT_EQ(azure_screenshot_body("gpt", "S", "image/jpeg", "QQ==", "U")["max_completion_tokens"], 4096);
  // The region stands in the URL twice, in the host name and in the path, and both have to say eu.
  EXPECT_EQ(google_generate_url("acme-p"),
            "https://aiplatform.eu.rep.googleapis.com/v1/projects/acme-p/locations/eu/publishers/google/models/"
            "gemini-3.5-flash:generateContent");
  // A domain-scoped project id keeps its ":" as the setup wrote it.
  EXPECT_EQ(google_generate_url("example.com:acme-p"),
            "https://aiplatform.eu.rep.googleapis.com/v1/projects/example.com:acme-p/locations/eu/publishers/google/"
            "models/gemini-3.5-flash:generateContent");
}

}  // namespace
}  // namespace zonte::ai
