#pragma once
// `ai_status_get`: whether AI can be used now, from the sign-in status and the cached AI setup
// only (nothing goes over the network). The page tells the reasons apart by their wording.

#include <nlohmann/json.hpp>

#include <string_view>

namespace zonte {
class App;
}

namespace zonte::ai {

inline constexpr std::string_view kSignInForAi = "Sign in in Settings to use AI";
inline constexpr std::string_view kHostedAccountHasNoSignIn =
    "ai.json: a Zonte account has no sign-in. Import the setup file again";
inline constexpr std::string_view kNoVoiceEndpoint = "no Azure voice endpoint (voiceLive.endpoint)";

// {"ready", "reason", "account"} in that order.
nlohmann::ordered_json ai_status_get(App& app);

}  // namespace zonte::ai
