#pragma once
// The one-shot request to an Azure chat-completions deployment: the same frame as the Google call
// (token, JSON POST, deadline, one forced refresh after a 401, one pause after a 429 or 503) with
// Azure's URL, body, answer and refusals. `classify_azure_status` also serves live transcription.

#include "ai/ai_error.h"
#include "ai/rest_call.h"
#include "setup/ai_setup.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace zonte::ai {

inline constexpr std::string_view kAzureChatPath = "/openai/v1/chat/completions";

nlohmann::json azure_chat_body(const std::string& deployment, nlohmann::json messages, std::uint32_t limit);
nlohmann::json azure_summary_body(const std::string& deployment, const std::string& system, const std::string& user);
nlohmann::json azure_describe_body(const std::string& deployment, const std::string& system, const std::string& mime,
                                   const std::string& image_base64, const std::string& user, std::uint32_t limit);
nlohmann::json azure_photo_body(const std::string& deployment, const std::string& system, const std::string& mime,
                                const std::string& image_base64, const std::string& user);
nlohmann::json azure_screenshot_body(const std::string& deployment, const std::string& system,
                                     const std::string& mime, const std::string& image_base64,
                                     const std::string& user);

std::expected<std::string, AzureError> parse_azure_answer(const std::string& text);

struct AzureStatusClass {
  enum class Kind { Unauthorized, Forbidden, NotFound, Busy, ContentFilter, Other };
  Kind kind = Kind::Other;
  std::string code;  // Other: "code" of "error" (cut), may be empty
  std::uint16_t status = 0;
  bool operator==(const AzureStatusClass&) const = default;
};
AzureStatusClass classify_azure_status(std::uint16_t status, const std::string& text);
// The text of "code" inside "error", or empty.
std::string azure_error_code(const std::string& text);

// The token step: TokenServiceUnreachable becomes Azure SignInUnreachable, the rest Access.
AiError azure_token_error(const AiAccessError& error);

boost::asio::awaitable<std::expected<std::string, AiError>> azure_chat_request(
    std::chrono::nanoseconds deadline, http::Client& client, const TokenSource& tokens,
    const setup::AzureVendor& azure, const std::string& deployment, const nlohmann::json& body);

}  // namespace zonte::ai
