/*
 * Turns a raw request body into signed samples and queues them on the running session's side, then
 * wakes the owner. Each check that fails ends the command with its own text, before anything is
 * queued.
 */
#include "ai/live_intake.h"

#include "platform/core/app.h"
#include "setup/ai_state.h"

namespace zonte::ai {

std::expected<LiveParcel, std::string> parse_live_audio(std::optional<std::string_view> leg_header,
                                                        std::string_view body) {
  std::optional<LiveLeg> leg;
  if (leg_header) leg = leg_from_word(*leg_header);
  // A missing header and an unknown word both end here, since either leaves `leg` empty.
  if (!leg) return std::unexpected(std::string(kLiveAudioLeg));
  // The loop below reads two bytes per sample without further bounds checks, so it relies on this
  // exact length.
  if (body.size() != kParcelBytes) return std::unexpected(std::string(kLiveAudioSize));
  AudioChunk chunk(kParcelSamples);
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  for (std::size_t i = 0; i < kParcelSamples; ++i) {
    // Bytes FE FF give 0xFFFE, which becomes -2 as a signed sample.
    const auto bits = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    chunk[i] = static_cast<std::int16_t>(bits);
  }
  return LiveParcel{*leg, std::move(chunk)};
}

std::expected<void, std::string> push_live_audio(LiveSessionState& live, LiveLeg leg, AudioChunk chunk) {
  // Held through the push and the notify, so a concurrent take() or swap_in() cannot remove the
  // handle in between.
  std::lock_guard lock(live.slot_mutex);
  if (!live.slot) return std::unexpected(std::string(kLiveNotRunning));
  LiveHandle& handle = *live.slot;
  const bool active = leg == LiveLeg::You ? handle.you_active : handle.them_active;
  if (!active) return std::unexpected(std::string(kLiveSideNotTranscribed));
  (leg == LiveLeg::You ? handle.you_audio : handle.them_audio)->push(std::move(chunk));
  handle.wake->notify();
  return {};
}

std::expected<nlohmann::json, std::string> ai_live_audio(App& app, bool raw_body,
                                                         std::optional<std::string_view> leg_header,
                                                         std::string_view body) {
  if (!raw_body) return std::unexpected(std::string(kLiveAudioRaw));
  auto parcel = parse_live_audio(leg_header, body);
  if (!parcel) return std::unexpected(parcel.error());
  auto pushed = push_live_audio(app.state<setup::AiState>().live, parcel->leg, std::move(parcel->chunk));
  if (!pushed) return std::unexpected(pushed.error());
  return nlohmann::json(nullptr);
}

}  // namespace zonte::ai
