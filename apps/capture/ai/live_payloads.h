#pragma once
// What the main page and live transcription exchange: the start request with its conversion
// texts, the 100 ms audio parcel, and the "ai:live" event with its exact JSON text.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zonte {
class App;
}

namespace zonte::ai {

enum class LiveLeg : std::uint8_t { You = 0, Them = 1 };
std::string_view word(LiveLeg leg);
// Exactly "you" or "them", case-sensitive.
std::optional<LiveLeg> leg_from_word(std::string_view text);

enum class LiveEventKind : std::uint8_t { Interim = 0, Final = 1, Degraded = 2, Recovered = 3, Closed = 4 };
std::string_view word(LiveEventKind kind);

struct LiveEvent {
  LiveLeg leg = LiveLeg::You;
  LiveEventKind kind = LiveEventKind::Interim;
  std::string text;
  bool operator==(const LiveEvent&) const = default;
};

inline constexpr std::string_view kLiveEventName = "ai:live";

// {"leg":..,"kind":..,"text":..} in that order, no spaces, standard escapes.
std::string live_event_json(const LiveEvent& event);
// Emits "ai:live" to the window "main"; a failed delivery is not reported.
void emit_live_event(App& app, const LiveEvent& event);

struct LegRequest {
  LiveLeg leg = LiveLeg::You;
  std::string lang;
  bool operator==(const LegRequest&) const = default;
};

struct StartRequest {
  std::vector<LegRequest> legs;
  bool operator==(const StartRequest&) const = default;
};

// The conversion of the value under "req"; a failure is the reader's own text ("missing field
// `legs`", "invalid type: ...").
std::expected<StartRequest, std::string> start_request_from_json(const nlohmann::json& value);
// "invalid args `req` for command `ai_live_start`: {detail}".
std::string start_argument_failure(std::string_view detail);

// One parcel: 1,600 mono samples at 16 kHz, signed 16-bit little endian.
inline constexpr std::size_t kParcelSamples = 1'600;
inline constexpr std::size_t kParcelBytes = kParcelSamples * 2;

}  // namespace zonte::ai
