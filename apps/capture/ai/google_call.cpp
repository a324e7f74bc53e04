/*
 * Builds the JSON bodies for one-shot generateContent calls, sends one under a bearer token and
 * turns the reply into answer text or an AiError. The request coroutine gets a token and then
 * loops: a 200 goes to the answer parser and ends the call, while another status is sorted into a
 * class that decides between one more try and a final error. One clock covers token waits, posts
 * and the pause, so retries share the deadline and do not extend it. With one refresh and one
 * pause allowed, a call makes at most three posts.
 */
#include "ai/google_call.h"

#include "setup/text_trim.h"

#include <array>

namespace zonte::ai {

namespace asio = boost::asio;
using nlohmann::json;

json google_generation_config(std::uint32_t limit) {
  return json{{"temperature", 0.0}, {"maxOutputTokens", limit}, {"thinkingConfig", {{"thinkingLevel", "minimal"}}}};
}

// The explicit json::array keeps the single part inside a list; bare nested braces leave that
// choice to nlohmann's initializer rules.
static json system_instruction(const std::string& system) {
  return json{{"parts", json::array({json{{"text", system}}})}};
}

json google_summary_body(const std::string& system, const std::string& user) {
  return json{{"systemInstruction", system_instruction(system)},
              {"contents", json::array({json{{"role", "user"}, {"parts", json::array({json{{"text", user}}})}}})},
              {"generationConfig", google_generation_config(kSummaryTokenLimit)}};
}

json google_describe_body(const std::string& system, const std::string& mime, const std::string& image_base64,
                          const std::string& user, std::uint32_t limit) {
  // The image part goes before the text part, and the image travels as the base64 text it came in,
  // without being decoded.
  json parts = json::array({json{{"inlineData", {{"mimeType", mime}, {"data", image_base64}}}}, json{{"text", user}}});
  return json{{"systemInstruction", system_instruction(system)},
              {"contents", json::array({json{{"role", "user"}, {"parts", std::move(parts)}}})},
              {"generationConfig", google_generation_config(limit)}};
}

json google_photo_body(const std::string& system, const std::string& mime, const std::string& image_base64,
                       const std::string& user) {
  return google_describe_body(system, mime, image_base64, user, kPhotoTokenLimit);
}

json google_screenshot_body(const std::string& system, const std::string& mime, const std::string& image_base64,
                            const std::string& user) {
  return google_describe_body(system, mime, image_base64, user, kScreenshotTokenLimit);
}

// The project id has passed the setup check (a-z, 0-9, "-", "." and ":" only), so it goes into the
// path as written: a domain-scoped id such as "example.com:proj" must reach the service unchanged.
std::string google_generate_url(std::string_view project) {
  return "https://" + std::string(kVertexEuHost) + "/v1/projects/" + std::string(project) +
         "/locations/eu/publishers/google/models/" + std::string(kGoogleModel) + ":generateContent";
}

// Joins the text parts with nothing between them and leaves out those marked as thoughts: "He", a
// thought, then "llo" gives "Hello". Types are checked before each get, so an odd part is skipped
// and does not throw.
std::string join_answer_parts(const json& parts) {
  std::string joined;
  if (!parts.is_array()) return joined;
  for (const json& part : parts) {
    if (!part.is_object()) continue;
    auto thought = part.find("thought");
    if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) continue;
    auto text = part.find("text");
    if (text != part.end() && text->is_string()) joined += text->get<std::string>();
  }
  return joined;
}

// The member `key` of `value` when `value` is an object that has it.
static const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  // The pointer aims into `value`, so it holds only while that document lives unchanged.
  return it == value.end() ? nullptr : &*it;
}

// The order decides the result: usable text first, then a blocked prompt, then a blocked
// candidate, then NoText. Text that came with a blocking finish reason is therefore still returned
// as the answer.
std::expected<std::string, AiError> parse_google_answer(const std::string& text) {
  // With exceptions off, broken JSON comes back as a discarded value.
  json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded()) return std::unexpected(AiError::of(AiError::Kind::Unreadable));
  const json* first = nullptr;
  if (const json* candidates = member(answer, "candidates"); candidates && candidates->is_array() && !candidates->empty())
    first = &(*candidates)[0];
  std::string joined;
  if (first != nullptr) {
    if (const json* content = member(*first, "content")) {
      if (const json* parts = member(*content, "parts"); parts && parts->is_array()) joined = join_answer_parts(*parts);
    }
  }
  std::string trimmed(setup::trim_unicode_space(joined));
  if (!trimmed.empty()) return trimmed;
  // Looked up on the whole answer, since a blocked prompt can come back with no candidates at all.
  if (const json* feedback = member(answer, "promptFeedback")) {
    if (const json* reason = member(*feedback, "blockReason"); reason && reason->is_string())
      return std::unexpected(AiError::of(AiError::Kind::Blocked, provider_detail(reason->get<std::string>())));
  }
  if (first != nullptr) {
    static constexpr std::array<std::string_view, 6> kBlocked = {"SPII",         "SAFETY",
                                                                 "BLOCKLIST",    "RECITATION",
                                                                 "IMAGE_SAFETY", "PROHIBITED_CONTENT"};
    if (const json* finish = member(*first, "finishReason"); finish && finish->is_string()) {
      const std::string word = finish->get<std::string>();
      // Only the listed words count as a block. Another reason, such as "MAX_TOKENS", with no text
      // falls through to NoText.
      if (std::ranges::find(kBlocked, word) != kBlocked.end())
        return std::unexpected(AiError::of(AiError::Kind::Blocked, word));
    }
  }
  return std::unexpected(AiError::of(AiError::Kind::NoText));
}

// Changes A to Z only and ignores the locale, so the bytes of UTF-8 letters pass through
// untouched.
static std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The status decides first; the body matters only for a 403 and for statuses without a case of
// their own.
GoogleStatusClass classify_google_status(std::uint16_t status, const std::string& text) {
  using K = GoogleStatusClass::Kind;
  switch (status) {
    case 401: return {K::Unauthorized, {}, status};
    case 403: {
      // Both needles are ASCII, so folding ASCII letters finds every spelling of them.
      const std::string lowered = ascii_lower(text);
      if (lowered.find("access_token_scope_insufficient") != std::string::npos ||
          lowered.find("insufficient authentication scopes") != std::string::npos)
        return {K::ScopeInsufficient, {}, status};
      return {K::Forbidden, {}, status};
    }
    case 404: return {K::NotFound, {}, status};
    case 429:
    case 503: return {K::Busy, {}, status};
    default: break;
  }
  // A body that is not JSON, or has no such member, leaves the word empty. A 400 with
  // {"error":{"status":"INVALID_ARGUMENT"}} gives Other with that word.
  std::string word;
  json answer = json::parse(text, nullptr, false);
  if (const json* error = member(answer, "error")) {
    if (const json* s = member(*error, "status"); s && s->is_string()) word = provider_detail(s->get<std::string>());
  }
  return {K::Other, std::move(word), status};
}

// The client, tokens, vendor and body are taken by reference, so the caller must keep them alive
// until the coroutine has finished.
asio::awaitable<std::expected<std::string, AiError>> google_generate_request(std::chrono::nanoseconds deadline,
                                                                             http::Client& client,
                                                                             const TokenSource& tokens,
                                                                             const setup::GoogleVendor& google,
                                                                             const json& body) {
  using K = GoogleStatusClass::Kind;
  // Serialized once, so every try posts the same bytes.
  const std::string text = body.dump();
  const std::string url = google_generate_url(google.project);
  const CallClock clock(deadline);
  const auto timeout = [] { return std::unexpected(AiError::of(AiError::Kind::Timeout)); };

  // The token wait counts against the deadline and ends with it.
  std::optional<TokenResult> token = co_await token_within(tokens, false, clock);
  // Two layers: an empty optional means the deadline passed, an error inside it means the token
  // source failed.
  if (!token) co_return timeout();
  if (!*token) co_return std::unexpected(AiError::from_access(token->error()));
  AccessGrant grant = std::move(**token);
  // Both flags last for the whole call, not for one status: 401, 503, 401 ends as SignInRefused.
  bool refreshed = false, paused = false;

  for (;;) {
    // Catches a deadline used up by the refresh or the pause before another post starts.
    if (clock.used_up()) co_return timeout();
    auto answer = co_await post_json(client, url, grant.token, text, clock.remaining());
    if (!answer)
      co_return std::unexpected(AiError::of(answer.error().timed_out ? AiError::Kind::Timeout : AiError::Kind::Unreachable));
    if (answer->status == 200) co_return parse_google_answer(answer->text);

    GoogleStatusClass reading = classify_google_status(answer->status, answer->text);
    switch (reading.kind) {
      case K::Unauthorized: {
        if (refreshed) co_return std::unexpected(AiError::of(AiError::Kind::SignInRefused));
        refreshed = true;
        // `true` forces a new token, because the one in hand was just refused.
        std::optional<TokenResult> fresh = co_await token_within(tokens, true, clock);
        if (!fresh) co_return timeout();
        if (!*fresh) co_return std::unexpected(AiError::from_access(fresh->error()));
        grant = std::move(**fresh);
        // Inside the switch, `continue` still goes to the outer loop, which posts again with the
        // new grant.
        continue;
      }
      case K::ScopeInsufficient:
        // The refused grant itself is handed back with the user text, before the call ends.
        co_await tokens.report_refused(grant, std::string(kScopeRefusedText));
        co_return std::unexpected(AiError::of(AiError::Kind::ScopeRefused));
      case K::Forbidden: co_return std::unexpected(AiError::of(AiError::Kind::VertexAccess, google.project));
      case K::NotFound: co_return std::unexpected(AiError::of(AiError::Kind::ModelNotServed));
      case K::Busy:
        if (paused) co_return std::unexpected(AiError::answered(reading.status, {}));
        paused = true;
        // The pause is cut to the time left; when that is shorter than kRetryPause, the check at
        // the top of the loop then answers Timeout.
        co_await wait_before_retry(std::min<std::chrono::nanoseconds>(kRetryPause, clock.remaining()));
        continue;
      case K::Other: co_return std::unexpected(AiError::answered(reading.status, std::move(reading.status_word)));
    }
  }
}

}  // namespace zonte::ai
