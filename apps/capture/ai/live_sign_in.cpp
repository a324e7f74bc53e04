#include "ai/live_sign_in.h"

#include "login/state.h"

namespace zonte::ai {

bool is_signed_in_status(const nlohmann::json& status) {
  if (!status.is_object()) return false;
  auto it = status.find("status");
  return it != status.end() && it->is_string() && it->get_ref<const std::string&>() == "signedIn";
}

std::function<void()> follow_sign_in(login::LoginState& login, QueueSender<OwnerControl> control) {
  // The control channel is unbounded: the send never waits, and after the owner has ended it is
  // dropped without a word.
  const std::uint64_t id = login.watch([control = std::move(control)](const nlohmann::json& status) {
    if (is_signed_in_status(status)) control.send(OwnerControl::SignInBack);
  });
  return [&login, id] { login.unwatch(id); };
}

}  // namespace zonte::ai
