#pragma once
// The frame that the Google and Azure one-shot requests share: where the bearer token comes from,
// the JSON POST, the clock of a call's deadline and the pause before a retry.

#include "ai/ai_error.h"
#include "login/access_types.h"
#include "platform/core/https_client.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace zonte {
class App;
}

namespace zonte::ai {

using login::AccessGrant;
using TokenResult = std::expected<AccessGrant, AiAccessError>;

// Where a call gets its bearer token, and where it reports a token the provider refused. The
// commands use the sign-in's; tests hand in their own.
struct TokenSource {
  std::function<boost::asio::awaitable<TokenResult>(bool force)> get;
  std::function<boost::asio::awaitable<void>(AccessGrant grant, std::string reason)> report_refused;
};

// The signed-in user's AI token (login::ai_access_token) and login::report_access_refused.
TokenSource sign_in_tokens(App& app);

// A POST's answer: the status and the whole body as text.
struct PostAnswer {
  std::uint16_t status = 0;
  std::string text;
};
// A POST that got no answer; whether its time limit ran out.
struct PostFailure {
  bool timed_out = false;
};

// One POST of `body` as JSON with the bearer token, under `timeout` for the whole request. The
// answer body is decoded by its byte-order mark or charset (UTF-8 otherwise, invalid bytes
// replaced).
boost::asio::awaitable<std::expected<PostAnswer, PostFailure>> post_json(http::Client& client, const std::string& url,
                                                                         const std::string& token,
                                                                         const std::string& body,
                                                                         std::chrono::nanoseconds timeout);

// Suspends the calling task for `pause` on the runtime's timer.
boost::asio::awaitable<void> wait_before_retry(std::chrono::nanoseconds pause);

// The deadline of one call, counted from its start.
class CallClock {
 public:
  explicit CallClock(std::chrono::nanoseconds deadline)
      : deadline_(deadline), start_(std::chrono::steady_clock::now()) {}
  // What is left of the deadline; zero or less when it is used up.
  std::chrono::nanoseconds remaining() const { return deadline_ - (std::chrono::steady_clock::now() - start_); }
  bool used_up() const { return remaining() <= std::chrono::nanoseconds::zero(); }

 private:
  std::chrono::nanoseconds deadline_;
  std::chrono::steady_clock::time_point start_;
};

// The token step of a call, waited for no longer than the deadline leaves: nothing when the
// deadline ran out first. The token request itself runs on to its end, so a refresh that is
// under way still finishes and is kept for the next call.
boost::asio::awaitable<std::optional<TokenResult>> token_within(const TokenSource& tokens, bool force,
                                                                const CallClock& clock);

// The pause before the one retry after a busy answer, cut to what the deadline leaves.
inline constexpr std::chrono::milliseconds kRetryPause{800};


}  // namespace zonte::ai
