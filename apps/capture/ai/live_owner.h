#pragma once
// The owner task of a running live session: the decision core (live_owner_core) driven by real
// time, with real session tasks (writer and reader per adopted session) and real connector tasks
// (one provider opening each). It sleeps on the session's one wake signal, which audio intake,
// the control channel, the event channel, the writers and its own timer all notify.

#include "ai/live_handle.h"
#include "ai/live_owner_core.h"
#include "ai/live_payloads.h"
#include "ai/live_providers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zonte::ai {

// What a connector needs to open a session of the leg's provider.
struct LiveProviderSettings {
  LiveProviderKind kind = LiveProviderKind::Google;
  setup::AzureVendor azure;  // Azure
  std::string project;       // Google
};

struct LiveSinks {
  std::function<void(const LiveEvent&)> emit;
  std::function<void(std::string)> log;  // a line without the "live text: " prefix
};

// The owner's view of a failed opening: its user text, and whether it waits for the sign-in.
LiveConnectFailure live_connect_failure(const AiError& error);

// The provider's opening of one session for a leg language.
boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_provider_session(const LiveEnv& env,
                                                                                const LiveProviderSettings& provider,
                                                                                const std::string& lang);

// Starts the owner task with the start's sessions (one per leg, in request order). It runs
// detached; its end shows only through the done signal of `ends`.
void spawn_live_owner(std::shared_ptr<const LiveEnv> env, LiveProviderSettings provider, std::vector<LegRequest> legs,
                      LiveSinks sinks, LiveOwnerEnds ends, std::vector<LiveSocket> first_sessions);

}  // namespace zonte::ai
