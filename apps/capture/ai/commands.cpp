/*
 * Runs the two AI commands, summarising spoken lines and describing an image, from setup to
 * result. `summarize` and `describe_image` read the setup, prepare a client and a token source,
 * check the input, build the prompt and pass it to the provider that the setup names. If that is
 * neither Google nor Azure, they answer with the hosted account error. The `ai_` versions wrap
 * them and turn text into JSON and an `AiError` into its user sentence.
 */
#include "ai/commands.h"

#include "ai/azure_call.h"
#include "ai/google_call.h"
#include "ai/prompts.h"
#include "platform/core/app.h"
#include "platform/core/test_network.h"
#include "setup/ai_state.h"

namespace zonte::ai {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// The call's own client: 20 s unless a request names its own limit, which the provider calls do.
std::unique_ptr<http::Client> call_client(App& app, http::ClientOptions options) {
  // Both values replace whatever the caller's options hold. 2 << 20 is 2,097,152.
  options.timeout = kClientTimeout;
  options.answer_limit = 2 << 20;
  return std::make_unique<http::Client>(app.runtime(), with_test_network(app, std::move(options)));
}

AiError setup_error(const setup::SetupError& error) { return AiError::from_setup(error.message); }

AiError no_chat_model() { return AiError::from_azure(AzureError::of(AzureError::Kind::NoChatModel)); }

}  // namespace

asio::awaitable<std::expected<std::string, AiError>> summarize(App& app, const SummaryRequest& request,
                                                               AiCallOptions options) {
  auto vendor = setup::ai_setup(app);
  if (!vendor) co_return std::unexpected(setup_error(vendor.error()));
  auto client = call_client(app, std::move(options.client));
  TokenSource tokens = options.tokens ? std::move(*options.tokens) : sign_in_tokens(app);

  // Nothing spoken is a success with an empty text, and no request is sent. The setup is read
  // earlier, so a broken setup is reported even then.
  if (keep_spoken_lines(request.lines).empty()) co_return std::string();
  PromptPair prompt = build_summary_prompt(request);

  if (auto* google = std::get_if<setup::GoogleVendor>(&*vendor)) {
    json body = google_summary_body(prompt.system, prompt.user);
    // The client, tokens and body are locals passed on by reference. Awaiting here keeps them
    // alive until the request ends; handing back the awaitable itself would not.
    co_return co_await google_generate_request(kSummaryDeadline, *client, tokens, *google, body);
  }
  if (auto* azure = std::get_if<setup::AzureVendor>(&*vendor)) {
    // The chat model is optional in an Azure setup, so this must come before it is dereferenced
    // below.
    if (!azure->chat) co_return std::unexpected(no_chat_model());
    json body = azure_summary_body(*azure->chat, prompt.system, prompt.user);
    co_return co_await azure_chat_request(kSummaryDeadline, *client, tokens, *azure, *azure->chat, body);
  }
  co_return std::unexpected(hosted_account_ai_error());
}

asio::awaitable<std::expected<std::string, AiError>> describe_image(App& app, const DescribeRequest& request,
                                                                    AiCallOptions options) {
  auto vendor = setup::ai_setup(app);
  if (!vendor) co_return std::unexpected(setup_error(vendor.error()));
  auto client = call_client(app, std::move(options.client));
  TokenSource tokens = options.tokens ? std::move(*options.tokens) : sign_in_tokens(app);

  if (request.image_base64.empty()) co_return std::unexpected(AiError::message(std::string(kNoImage)));
  // Measures the base64 text, not the decoded image; base64 uses four characters for three bytes.
  if (request.image_base64.size() > kImageBase64Limit)
    co_return std::unexpected(AiError::message(std::string(kPhotoTooLarge)));
  if (request.mime != "image/png" && request.mime != "image/jpeg")
    co_return std::unexpected(AiError::message(std::string(kCannotDescribe)));

  PromptPair prompt = build_describe_prompt(request);
  const std::uint32_t limit = request.kind == ImageKind::screenshot ? kScreenshotTokenLimit : kPhotoTokenLimit;

  if (auto* google = std::get_if<setup::GoogleVendor>(&*vendor)) {
    json body = google_describe_body(prompt.system, request.mime, request.image_base64, prompt.user, limit);
    co_return co_await google_generate_request(kDescribeDeadline, *client, tokens, *google, body);
  }
  if (auto* azure = std::get_if<setup::AzureVendor>(&*vendor)) {
    if (!azure->chat) co_return std::unexpected(no_chat_model());
    json body = azure_describe_body(*azure->chat, prompt.system, request.mime, request.image_base64, prompt.user, limit);
    co_return co_await azure_chat_request(kDescribeDeadline, *client, tokens, *azure, *azure->chat, body);
  }
  co_return std::unexpected(hosted_account_ai_error());
}

// Takes the request by value because `summarize` only holds a reference: the copy in this
// coroutine's frame lasts while the call is suspended.
asio::awaitable<std::expected<json, std::string>> ai_summarize(App& app, SummaryRequest request,
                                                               AiCallOptions options) {
  auto text = co_await summarize(app, request, std::move(options));
  if (!text) co_return std::unexpected(ai_error_text(text.error()));
  // The result is a bare JSON string. Parentheses matter, as braces can make a one-element array.
  co_return json(std::move(*text));
}

asio::awaitable<std::expected<json, std::string>> ai_describe_image(App& app, DescribeRequest request,
                                                                    AiCallOptions options) {
  auto text = co_await describe_image(app, request, std::move(options));
  if (!text) co_return std::unexpected(ai_error_text(text.error()));
  // Unlike the summary, the description is returned as an object with a "text" field.
  co_return json{{"text", std::move(*text)}};
}

}  // namespace zonte::ai
