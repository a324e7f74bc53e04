#pragma once
// The one-shot request to Google Vertex AI generateContent: the request bodies, the call with its
// single forced token refresh after a 401 and single pause after a 429 or 503, the reading of the
// answer and the sorting of refusals (which live transcription also uses for its handshake).

#include "ai/ai_error.h"
#include "ai/rest_call.h"
#include "setup/ai_setup.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zonte::ai {

// The regional endpoint that serves the "eu" location.
inline constexpr std::string_view kVertexEuHost = "aiplatform.eu.rep.googleapis.com";
inline constexpr std::string_view kGoogleModel = "gemini-3.5-flash";

inline constexpr std::uint32_t kSummaryTokenLimit = 2048;
inline constexpr std::uint32_t kPhotoTokenLimit = 2048;
inline constexpr std::uint32_t kScreenshotTokenLimit = 4096;

nlohmann::json google_generation_config(std::uint32_t limit);
nlohmann::json google_summary_body(const std::string& system, const std::string& user);
nlohmann::json google_describe_body(const std::string& system, const std::string& mime, const std::string& image_base64,
                                    const std::string& user, std::uint32_t limit);
nlohmann::json google_photo_body(const std::string& system, const std::string& mime, const std::string& image_base64,
                                 const std::string& user);
nlohmann::json google_screenshot_body(const std::string& system, const std::string& mime,
                                      const std::string& image_base64, const std::string& user);

// https://{host}/v1/projects/{project}/locations/eu/publishers/google/models/{model}:generateContent
std::string google_generate_url(std::string_view project);

std::string join_answer_parts(const nlohmann::json& parts);
// The answer text, trimmed and never empty, or Unreadable, Blocked or NoText.
std::expected<std::string, AiError> parse_google_answer(const std::string& text);

struct GoogleStatusClass {
  enum class Kind { Unauthorized, ScopeInsufficient, Forbidden, NotFound, Busy, Other };
  Kind kind = Kind::Other;
  std::string status_word;  // Other: "status" of "error" (cut), may be empty
  std::uint16_t status = 0;
  bool operator==(const GoogleStatusClass&) const = default;
};
GoogleStatusClass classify_google_status(std::uint16_t status, const std::string& text);

boost::asio::awaitable<std::expected<std::string, AiError>> google_generate_request(
    std::chrono::nanoseconds deadline, http::Client& client, const TokenSource& tokens,
    const setup::GoogleVendor& google, const nlohmann::json& body);

}  // namespace zonte::ai
