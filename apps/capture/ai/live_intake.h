#pragma once
// Audio intake: one 100 ms parcel of one side, checked and queued for the running session's
// owner. It never waits: two short locks (the slot, then the side's queue) and one wake.

#include "ai/live_handle.h"
#include "ai/live_payloads.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zonte {
class App;
}

namespace zonte::ai {

inline constexpr std::string_view kLiveAudioRaw = "Live audio goes as raw bytes";
inline constexpr std::string_view kLiveAudioLeg = "Live audio needs a leg header, you or them";
inline constexpr std::string_view kLiveAudioSize = "Live audio must be 100 ms of 16 kHz 16-bit sound";
inline constexpr std::string_view kLiveNotRunning = "Live text is not running";
inline constexpr std::string_view kLiveSideNotTranscribed = "That side is not being transcribed";

struct LiveParcel {
  LiveLeg leg;
  AudioChunk chunk;
};

// The leg header decides first ("you" or "them" exactly), then the length (3,200 bytes); the
// samples are read low byte first, signed.
std::expected<LiveParcel, std::string> parse_live_audio(std::optional<std::string_view> leg_header,
                                                        std::string_view body);

// Queues the chunk for the running session's owner; the failure texts above.
std::expected<void, std::string> push_live_audio(LiveSessionState& live, LiveLeg leg, AudioChunk chunk);

// The command: `raw_body` false when the page sent JSON arguments; `leg_header` absent when the
// header was missing or held a byte outside tab and 0x20..0x7E.
std::expected<nlohmann::json, std::string> ai_live_audio(App& app, bool raw_body,
                                                         std::optional<std::string_view> leg_header,
                                                         std::string_view body);

}  // namespace zonte::ai
