#pragma once
// `ai_live_start` up to the provider sessions: the argument, the setup, the live lock (a running
// session is stopped first), the provider's own checks and the sides. Opening provider sessions
// is not in this build: a start that passes every check answers that live text is not
// available, and no session runs afterwards.

#include "apps/capture/ai/ai_error.h"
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

inline constexpr std::string_view kLiveNotAvailable = "Live text is not available in this version of Zonte";
inline constexpr std::string_view kLiveSidesText = "Live text needs one or two sides, each once";

// The user text of a setup problem: "ai.json: {problem}. Fix it, then restart Zonte", or
// "Add the Google Cloud project (ai.json)" without one.
std::string live_setup_error_text(const std::optional<std::string>& problem);

// `req` is the value under the argument key "req".
boost::asio::awaitable<std::expected<nlohmann::json, std::string>> ai_live_start(App& app, nlohmann::json req);

}  // namespace zonte::ai
