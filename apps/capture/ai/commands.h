#pragma once
// The page's one-shot AI commands: `ai_summarize` (the summary of a finished meeting) and
// `ai_describe_image` (a photo or screenshot described with the meeting's context). Each reads
// the cached AI setup, checks its request, builds the prompts, makes one provider call under the
// signed-in user's token and answers the model's text, or the user text of its `AiError`.

#include "ai/ai_error.h"
#include "ai/requests.h"
#include "ai/rest_call.h"
#include "platform/core/https_client.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::ai {

inline constexpr std::string_view kNoImage = "There is no image to describe";
inline constexpr std::string_view kPhotoTooLarge = "The photo is too large";
inline constexpr std::string_view kCannotDescribe = "That kind of file cannot be described";
// 800 KiB of base64 text: at most 600 KiB of image.
inline constexpr std::size_t kImageBase64Limit = 819'200;

inline constexpr std::chrono::seconds kClientTimeout{20};
// The page gives up on a summary after 15 s too, so the whole call stays inside it.
inline constexpr std::chrono::seconds kSummaryDeadline{15};
inline constexpr std::chrono::seconds kDescribeDeadline{90};

// What only tests change: the HTTP client's extra authority and routes to a stand-in, and a
// token source of their own. A release build passes none.
struct AiCallOptions {
  http::ClientOptions client;
  std::optional<TokenSource> tokens;
};

// Failure: the user text.
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_summarize(App& app, SummaryRequest request,
                                                                                AiCallOptions options = {});
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_describe_image(App& app, DescribeRequest request,
                                                                                     AiCallOptions options = {});

// The same as AiError values, for callers that look at the case.
boost::asio::awaitable<std::expected<std::string, AiError>> summarize(App& app, const SummaryRequest& request,
                                                                      AiCallOptions options);
boost::asio::awaitable<std::expected<std::string, AiError>> describe_image(App& app, const DescribeRequest& request,
                                                                           AiCallOptions options);

}  // namespace zonte::ai
