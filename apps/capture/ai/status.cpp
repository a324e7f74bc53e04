/*
 * Turns the sign-in status and the cached setup into one readiness answer. The status is read
 * first and decides whether the setup is looked at: only unavailable and signedIn go on to it, the
 * others get the sign-in text at once. A hosted setup is ready only under unavailable, the other
 * vendors only under signedIn.
 */
#include "ai/status.h"

#include "login/state.h"
#include "platform/core/app.h"
#include "setup/ai_state.h"

#include <mutex>

namespace zonte::ai {

using nlohmann::ordered_json;

namespace {

ordered_json answer(bool ready, std::optional<std::string> reason, bool account) {
  ordered_json out;
  out["ready"] = ready;
  out["reason"] = reason ? ordered_json(*reason) : ordered_json(nullptr);
  out["account"] = account;
  return out;
}

ordered_json not_ready(std::string reason) { return answer(false, std::move(reason), false); }

}  // namespace

ordered_json ai_status_get(App& app) {
  login::SignInStatus status;
  {
    // Only the status word, and the lock is let go before the setup cache's is taken.
    auto& state = app.state<login::LoginState>();
    std::lock_guard lock(state.data_mutex);
    status = state.data.status;
  }

  if (status == login::SignInStatus::unavailable) {
    auto vendor = setup::ai_setup(app);
    // A setup error or another vendor ends in the sign-in text here, so a broken ai.json is
    // reported in its own words only once signed in.
    if (vendor && std::holds_alternative<setup::ZonteVendor>(*vendor)) return answer(true, std::nullopt, true);
    return not_ready(std::string(kSignInForAi));
  }
  if (status != login::SignInStatus::signedIn) return not_ready(std::string(kSignInForAi));

  auto vendor = setup::ai_setup(app);
  if (!vendor) return not_ready(setup::ai_setup_status_text(vendor.error()));
  if (std::holds_alternative<setup::ZonteVendor>(*vendor)) return not_ready(std::string(kHostedAccountHasNoSignIn));
  if (auto* azure = std::get_if<setup::AzureVendor>(&*vendor); azure && !azure->voice_endpoint)
    return not_ready(setup::ai_setup_status_text(setup::SetupError::text(std::string(kNoVoiceEndpoint))));
  return answer(true, std::nullopt, false);
}

}  // namespace zonte::ai
