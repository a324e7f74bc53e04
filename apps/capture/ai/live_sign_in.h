#pragma once
// How a running live session learns that the sign-in is back: a watcher on LoginState's own
// status changes (never the "login:status" event, which a page could send too) that passes each
// signed-in status to the owner as SignInBack.

#include "ai/live_handle.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace zonte::login {
class LoginState;
}

namespace zonte::ai {

// True only for an object whose "status" is the string "signedIn" exactly.
bool is_signed_in_status(const nlohmann::json& status);

// Registers the watcher and answers the action that removes it (the handle's stop action).
std::function<void()> follow_sign_in(login::LoginState& login, QueueSender<OwnerControl> control);

}  // namespace zonte::ai
