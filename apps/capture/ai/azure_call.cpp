/*
 * Builds chat requests for Azure, sends them and turns what comes back into text or an `AiError`.
 * The body builders all end in `azure_chat_body`. `azure_chat_request` gets a token, posts the
 * body and reads a 200 with `parse_azure_answer`; any other status goes through
 * `classify_azure_status`, which decides between a retry and a final error. One clock covers
 * tokens, posts and the pause, so retries never extend the deadline.
 */
#include "ai/azure_call.h"

#include "ai/google_call.h"
#include "setup/text_trim.h"

namespace zonte::ai {

namespace asio = boost::asio;
using nlohmann::json;

json azure_chat_body(const std::string& deployment, json messages, std::uint32_t limit) {
  return json{{"model", deployment},
              {"messages", std::move(messages)},
              {"max_completion_tokens", limit},
              {"reasoning_effort", "none"}};
}

json azure_summary_body(const std::string& deployment, const std::string& system, const std::string& user) {
  // A braced list of pairs that start with a string becomes a JSON object, which makes the
  // messages; `json::array` fixes the outer list as an array.
  json messages = json::array({json{{"role", "system"}, {"content", system}}, json{{"role", "user"}, {"content", user}}});
  return azure_chat_body(deployment, std::move(messages), kSummaryTokenLimit);
}

json azure_describe_body(const std::string& deployment, const std::string& system, const std::string& mime,
                         const std::string& image_base64, const std::string& user, std::uint32_t limit) {
  // The image travels inside the URL itself, as in "data:image/png;base64,QQ==". The double braces
  // around "url" matter: single ones would make an array of two strings.
  json content = json::array({json{{"type", "image_url"}, {"image_url", {{"url", "data:" + mime + ";base64," + image_base64}}}},
                              json{{"type", "text"}, {"text", user}}});
  json messages = json::array({json{{"role", "system"}, {"content", system}},
                               json{{"role", "user"}, {"content", std::move(content)}}});
  return azure_chat_body(deployment, std::move(messages), limit);
}

json azure_photo_body(const std::string& deployment, const std::string& system, const std::string& mime,
                      const std::string& image_base64, const std::string& user) {
  return azure_describe_body(deployment, system, mime, image_base64, user, kPhotoTokenLimit);
}

json azure_screenshot_body(const std::string& deployment, const std::string& system, const std::string& mime,
                           const std::string& image_base64, const std::string& user) {
  return azure_describe_body(deployment, system, mime, image_base64, user, kScreenshotTokenLimit);
}

// Gives null for a value that is not an object as well as for a missing key, so lookups can be
// chained on JSON of any shape. The pointer leads into `value` and is good only while that lives.
static const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::expected<std::string, AzureError> parse_azure_answer(const std::string& text) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded()) return std::unexpected(AzureError::of(AzureError::Kind::Unreadable));
  const json* first = nullptr;
  if (const json* choices = member(answer, "choices"); choices && choices->is_array() && !choices->empty())
    first = &(*choices)[0];
  if (first == nullptr) return std::unexpected(AzureError::of(AzureError::Kind::NoText));
  // Checked before the content, so text that the filter cut short is not returned as an answer. A
  // finish reason that is null or a number simply compares unequal.
  if (const json* finish = member(*first, "finish_reason"); finish && *finish == "content_filter")
    return std::unexpected(AzureError::of(AzureError::Kind::Blocked, "content_filter"));
  const json* message = member(*first, "message");
  if (message != nullptr) {
    // The type check has to come first, because `get_ref` throws on a null content. Blank content
    // doesn't end the search: the refusal is looked at next.
    if (const json* content = member(*message, "content"); content && content->is_string()) {
      std::string trimmed(setup::trim_unicode_space(content->get_ref<const std::string&>()));
      if (!trimmed.empty()) return trimmed;
    }
    if (const json* refusal = member(*message, "refusal"); refusal && refusal->is_string()) {
      if (!setup::trim_unicode_space(refusal->get_ref<const std::string&>()).empty())
        return std::unexpected(AzureError::of(AzureError::Kind::Blocked, "refusal"));
    }
  }
  return std::unexpected(AzureError::of(AzureError::Kind::NoText));
}

std::string azure_error_code(const std::string& text) {
  // A discarded parse needs no check of its own: it is not an object, so `member` gives null and
  // the code is empty.
  json answer = json::parse(text, nullptr, false);
  if (const json* error = member(answer, "error")) {
    if (const json* code = member(*error, "code"); code && code->is_string()) return code->get<std::string>();
  }
  return {};
}

AzureStatusClass classify_azure_status(std::uint16_t status, const std::string& text) {
  using K = AzureStatusClass::Kind;
  switch (status) {
    case 400:
      // A 400 with any other code leaves the switch and becomes Other, with its code cut for
      // display.
      if (azure_error_code(text) == "content_filter") return {K::ContentFilter, {}, status};
      break;
    case 401: return {K::Unauthorized, {}, status};
    case 403: return {K::Forbidden, {}, status};
    case 404: return {K::NotFound, {}, status};
    case 429:
    case 503: return {K::Busy, {}, status};
    default: break;
  }
  return {K::Other, provider_detail(azure_error_code(text)), status};
}

// `ai_error_text` words an unreachable token service as Google's, so for Azure that one kind is
// changed to name Microsoft's sign-in instead.
AiError azure_token_error(const AiAccessError& error) {
  if (error.kind == AiAccessError::Kind::TokenServiceUnreachable)
    return AiError::from_azure(AzureError::of(AzureError::Kind::SignInUnreachable));
  return AiError::from_access(error);
}

// Posts at most three times, since the refresh and the pause are each allowed once: 401, then 503,
// then 200 still returns the text. An empty optional from `token_within` is reported as a timeout,
// while an error inside it is a failed sign-in.
asio::awaitable<std::expected<std::string, AiError>> azure_chat_request(std::chrono::nanoseconds deadline,
                                                                        http::Client& client,
                                                                        const TokenSource& tokens,
                                                                        const setup::AzureVendor& azure,
                                                                        const std::string& deployment,
                                                                        const json& body) {
  using K = AzureStatusClass::Kind;
  auto fail = [](AzureError error) { return std::unexpected(AiError::from_azure(std::move(error))); };
  const std::string text = body.dump();
  const std::string url = "https://" + azure.host + std::string(kAzureChatPath);
  const CallClock clock(deadline);

  std::optional<TokenResult> token = co_await token_within(tokens, false, clock);
  if (!token) co_return fail(AzureError::of(AzureError::Kind::Timeout));
  if (!*token) co_return std::unexpected(azure_token_error(token->error()));
  AccessGrant grant = std::move(**token);
  bool refreshed = false, paused = false;

  for (;;) {
    // Getting a token or pausing may have used up the time, so this is checked before each post.
    if (clock.used_up()) co_return fail(AzureError::of(AzureError::Kind::Timeout));
    auto answer = co_await post_json(client, url, grant.token, text, clock.remaining());
    if (!answer)
      co_return fail(AzureError::of(answer.error().timed_out ? AzureError::Kind::Timeout : AzureError::Kind::Unreachable));
    if (answer->status == 200) {
      auto parsed = parse_azure_answer(answer->text);
      if (!parsed) co_return fail(std::move(parsed.error()));
      co_return std::move(*parsed);
    }

    AzureStatusClass reading = classify_azure_status(answer->status, answer->text);
    switch (reading.kind) {
      case K::Unauthorized: {
        // A second 401 means that the refreshed token was refused too, so another refresh would
        // not help.
        if (refreshed) co_return fail(AzureError::of(AzureError::Kind::SignInRefused));
        refreshed = true;
        std::optional<TokenResult> fresh = co_await token_within(tokens, true, clock);
        if (!fresh) co_return fail(AzureError::of(AzureError::Kind::Timeout));
        if (!*fresh) co_return std::unexpected(azure_token_error(fresh->error()));
        grant = std::move(**fresh);
        continue;
      }
      case K::Forbidden: co_return fail(AzureError::of(AzureError::Kind::NoAccess, azure.host));
      case K::NotFound: co_return fail(AzureError::of(AzureError::Kind::DeploymentMissing, deployment));
      case K::Busy:
        if (paused) co_return fail(AzureError::answered({}, reading.status));
        paused = true;
        // The pause is capped by the time left. If it uses all of it, the next pass ends as a
        // timeout without another post.
        co_await wait_before_retry(std::min<std::chrono::nanoseconds>(kRetryPause, clock.remaining()));
        continue;
      case K::ContentFilter: co_return fail(AzureError::of(AzureError::Kind::Blocked, "content_filter"));
      case K::Other: co_return fail(AzureError::answered(std::move(reading.code), reading.status));
    }
  }
}

}  // namespace zonte::ai
