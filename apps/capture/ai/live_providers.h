#pragma once
// The two providers of live transcription: every message sent to them and how every message from
// them is read (pure functions), and the opening of one set-up session with a bearer token, which
// maps every way it can fail onto an AiError.

#include "ai/ai_error.h"
#include "ai/live_policy.h"
#include "ai/live_socket.h"
#include "ai/rest_call.h"
#include "setup/ai_setup.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::ai {

inline constexpr std::string_view kAzureLiveApiVersion = "2026-04-10";
inline constexpr std::string_view kAzureLiveModel = "gpt-5.6-terra";
inline constexpr std::string_view kAzureTranscribeModel = "mai-transcribe-2";
inline constexpr std::string_view kGoogleLiveModel = "gemini-3.5-transcribe-live";
inline constexpr std::string_view kGoogleLivePath =
    "/ws/google.cloud.aiplatform.v1beta1.LlmBidiService/BidiGenerateContent";
inline constexpr std::chrono::seconds kLiveStepLimit{10};

// What every opening needs besides its provider's settings: the App (runtime, blocking pool),
// where tokens come from, and the network hooks only tests set.
struct LiveEnv {
  App* app = nullptr;
  TokenSource tokens;
  LiveNet net;
};

// Standard Base64 of the samples as 16-bit little-endian bytes.
std::string samples_base64(std::span<const std::int16_t> samples);

// Azure.
std::string azure_live_url(const std::string& endpoint);
std::string azure_session_update(const std::string& lang, const std::vector<std::string>& phrases);
std::string azure_append(std::span<const std::int16_t> samples);
std::string azure_commit();
std::string azure_clear();
struct SetupCheck {
  enum class Kind : std::uint8_t { Undecided, Confirmed, Rejected };
  Kind kind = Kind::Undecided;
  std::string code;  // Rejected: a plain code of at most 64 characters, or empty
  bool operator==(const SetupCheck&) const = default;
};
SetupCheck azure_check_setup(const std::string& text);
TranscriptKind azure_classify(const std::string& text);
AiError azure_live_refusal(std::uint16_t status, const std::string& body, const setup::AzureVendor& azure);

// Google.
std::string google_model_path(const std::string& project);
std::string google_setup(const std::string& model_path, const std::string& lang);
std::string google_audio(std::span<const std::int16_t> samples);
std::string google_audio_end();
TranscriptKind google_classify(const std::string& text);
struct GoogleDenial {
  enum class Kind : std::uint8_t { ScopeRefused, ModelNotServed, NoAccess, Refused };
  Kind kind = Kind::Refused;
  std::string code;  // Refused: a run of A-Z and "_", or empty
  bool operator==(const GoogleDenial&) const = default;
};
GoogleDenial google_live_denial(const std::string& reason);

// The openings: a connected socket whose set-up the provider confirmed, or why not. `host` is
// where the Google socket goes (the EU regional endpoint).
boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_azure_session(const LiveEnv& env,
                                                                             const setup::AzureVendor& azure,
                                                                             const std::string& lang);
boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_google_session(const LiveEnv& env,
                                                                              const std::string& project,
                                                                              const std::string& lang);

}  // namespace zonte::ai
