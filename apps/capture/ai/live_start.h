#pragma once
// `ai_live_start`: the argument, the setup, the live lock (a running session is stopped first),
// the provider's own checks and the sides, a fresh token, the first session of every side opened
// at the same time, then the owner task, the sign-in follower and the handle in the slot.

#include "apps/capture/ai/ai_error.h"
#include "apps/capture/ai/live_socket.h"
#include "apps/capture/ai/rest_call.h"
#include "apps/capture/ai/status.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::ai {

inline constexpr std::string_view kLiveSidesText = "Live text needs one or two sides, each once";

// The user text of a setup problem: "ai.json: {problem}. Fix it, then restart Zonte", or
// "Add the Google Cloud project (ai.json)" without one.
std::string live_setup_error_text(const std::optional<std::string>& problem);

// What the page is answered when a start fails (the log line carries `ai_error_text` instead).
std::string live_start_error_text(const AiError& error);

// What only tests change: where tokens come from and the network hooks. A release build passes
// none.
struct LiveOptions {
  std::optional<TokenSource> tokens;
  LiveNet net;
};

// `req` is the value under the argument key "req".
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_live_start(App& app, nlohmann::json req,
                                                                                LiveOptions options = {});

}  // namespace zonte::ai
