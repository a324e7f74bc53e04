/*
 * Speaks the live transcription protocols of Azure and Google: it builds the JSON each one
 * expects, sorts their replies into `TranscriptKind`, and opens sessions. The message functions
 * are pure and keep no state. The two opening coroutines use them in a fixed order: get a token,
 * connect, send the settings, then read until the provider accepts them, so a caller receives a
 * socket only once it is ready for audio. An unauthorized connect is tried once more with a new
 * token, and other failures become an `AiError`.
 */
#include "ai/live_providers.h"

#include "ai/azure_call.h"
#include "ai/google_call.h"
#include "ai/live_deadline.h"
#include "ai/status.h"
#include "platform/core/unicode.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace zonte::ai {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// The keys are the app's two-letter languages, the values what each provider is sent. Norwegian
// shows why a table is needed: "no" becomes "nb" for Azure and "nb-NO" for Google.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAzureLanguages{{
    {"no", "nb"}, {"da", "da"}, {"sv", "sv"}, {"en", "en"}, {"de", "de"}, {"pl", "pl"}, {"zh", "zh"}}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kGoogleLanguages{{
    {"no", "nb-NO"}, {"da", "da-DK"}, {"sv", "sv-SE"}, {"en", "en-US"}, {"de", "de-DE"}, {"pl", "pl-PL"}, {"zh", "cmn-CN"}}};
// Bounds provider-supplied codes on both sides: Azure's are rejected when longer, Google's are cut
// to this length.
constexpr std::size_t kLongestCode = 64;
constexpr std::string_view kGoogleScopeReason = "Google Cloud access was not allowed \u2014 sign in again and allow it";

// Returns nothing for a language outside the table, for example "fr", and the callers then leave
// the language out of their settings instead of sending a guess.
template <std::size_t N>
std::optional<std::string_view> language_code(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                              const std::string& lang) {
  if (lang.size() != 2) return std::nullopt;
  for (const auto& [leg, code] : table) {
    if (leg == lang) return code;
  }
  return std::nullopt;
}

// With exceptions turned off, broken JSON comes back as a discarded value. That value is not an
// object, so the `is_object()` check at the top of each reader covers malformed text as well as
// arrays and bare values.
json parse_or_discarded(const std::string& text) { return json::parse(text, nullptr, false); }

// The size of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// The caller guarantees that `length` bytes exist from `at`. The lead byte gives its low bits and
// each later byte adds six: C2 A0 gives 2, then (2 << 6) | 0x20 = 0xA0, the no-break space.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return c;
}

// Unicode White_Space removed at both ends (the text is valid UTF-8: it came out of JSON).
std::string trim_white_space(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
    // The length test must come first, as it keeps `decode_at` from reading past the end of the
    // text.
    if (begin + length > end || !is_unicode_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    // Going backwards, the last byte may be the tail of a longer character. Stepping over the
    // 10xxxxxx bytes finds its lead, so a character is removed whole or not at all.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (!is_unicode_white_space(decode_at(text, lead, end - lead))) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string text) {
  // The cast matters: `std::tolower` is undefined for negative values, which bytes above 0x7F
  // would be where `char` is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Decides whether a code from the provider may be passed on as it is. Spaces, quotes, control
// characters, empty text and anything over 64 characters are turned down, and `azure_check_setup`
// then reports the rejection without a code.
bool plain_code(const std::string& code) {
  if (code.empty() || code.size() > kLongestCode) return false;
  for (unsigned char c : code) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

// Encodes straight from the samples, without first copying them to a byte buffer. A chunk of 1,600
// samples is 3,200 bytes, and the reserve of (3,200 + 2) / 3 * 4 = 4,268 characters is the exact
// final length, so the string grows only once.
std::string samples_base64(std::span<const std::int16_t> samples) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t bytes = samples.size() * 2;
  std::string out;
  out.reserve((bytes + 2) / 3 * 4);
  auto byte = [&](std::size_t i) -> std::uint32_t {
    // Going through an unsigned value keeps the sign from spreading in the shift. The low byte
    // always comes first, whatever the machine's own order: -2 is 0xFFFE and goes out as FE, FF.
    const auto sample = static_cast<std::uint16_t>(samples[i / 2]);
    return i % 2 == 0 ? (sample & 0xFF) : (sample >> 8);
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes; i += 3) {
    // Three bytes form 24 bits, which are read off as four groups of six, highest first.
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // What is left depends on the sample count: three samples fill two groups exactly, two samples
  // leave one byte, and one sample leaves two. A single sample of value 1 is the bytes 01 00 and
  // becomes "AQA=".
  if (bytes - i == 1) {
    const std::uint32_t v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes - i == 2) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Azure messages.

std::string azure_live_url(const std::string& endpoint) {
  // The endpoint must not already carry a query, since the parameters are joined with a question
  // mark.
  return endpoint + "?api-version=" + std::string(kAzureLiveApiVersion) + "&model=" + std::string(kAzureLiveModel);
}

// Turn detection is sent as an explicit null, which switches it off, so the service does not cut
// the audio into turns and the client decides with `azure_commit`. Sampling rate, model and turn
// detection are the settings that `azure_check_setup` later looks for in the answer, so the two
// functions must change together.
std::string azure_session_update(const std::string& lang, const std::vector<std::string>& phrases) {
  json transcription{{"model", kAzureTranscribeModel}};
  if (auto code = language_code(kAzureLanguages, lang)) transcription["language"] = *code;
  if (!phrases.empty()) transcription["phrase_list"] = phrases;
  json session{{"modalities", json::array({"text"})},
               {"input_audio_sampling_rate", 16000},
               {"input_audio_format", "pcm16"},
               {"input_audio_transcription", std::move(transcription)},
               {"turn_detection", nullptr}};
  return json{{"type", "session.update"}, {"session", std::move(session)}}.dump();
}

std::string azure_append(std::span<const std::int16_t> samples) {
  // Built by hand: one message per 100 ms per side, and the keys are already in order.
  std::string out = R"({"audio":")";
  // The base64 alphabet has no quote or backslash, so the audio can stand inside the JSON string
  // without escaping.
  out += samples_base64(samples);
  out += R"(","type":"input_audio_buffer.append"})";
  return out;
}

// With turn detection off, the appended audio is transcribed only after a commit. The clear
// message throws the uncommitted audio away instead.
std::string azure_commit() { return R"({"type":"input_audio_buffer.commit"})"; }
std::string azure_clear() { return R"({"type":"input_audio_buffer.clear"})"; }

// Goes through the service's reply to `azure_session_update`. An error message or an unsuitable
// `session.updated` is a rejection, a matching one a confirmation, and anything else gives the
// default result.
SetupCheck azure_check_setup(const std::string& text) {
  const json message = parse_or_discarded(text);
  if (!message.is_object()) return {};
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return {};
  if (*type == "error") {
    SetupCheck rejected{SetupCheck::Kind::Rejected, {}};
    auto error = message.find("error");
    if (error != message.end() && error->is_object()) {
      auto code = error->find("code");
      // A code that fails `plain_code` is dropped, but the rejection itself stands.
      if (code != error->end() && code->is_string() && plain_code(code->get<std::string>())) {
        rejected.code = code->get<std::string>();
      }
    }
    return rejected;
  }
  if (*type != "session.updated") return {};
  // The arrival of `session.updated` is not enough: the settings it reports must be the ones asked
  // for. Otherwise the session would run with wrong audio or turn handling, so a mismatch is
  // refused under the code "session".
  const SetupCheck settings_refused{SetupCheck::Kind::Rejected, "session"};
  auto session = message.find("session");
  if (session == message.end() || !session->is_object()) return settings_refused;
  auto turn = session->find("turn_detection");
  auto rate = session->find("input_audio_sampling_rate");
  auto transcription = session->find("input_audio_transcription");
  // The key must be present and null. A missing key does not prove that turn detection is off.
  const bool turn_ok = turn != session->end() && turn->is_null();
  // The parser stores a plain 16000 as an unsigned number, so this accepts exactly that form;
  // 16000.0 or "16000" is refused.
  const bool rate_ok = rate != session->end() && rate->is_number_unsigned() && rate->get<std::uint64_t>() == 16000;
  bool model_ok = false;
  if (transcription != session->end() && transcription->is_object()) {
    auto model = transcription->find("model");
    model_ok = model != transcription->end() && model->is_string() && *model == kAzureTranscribeModel;
  }
  if (turn_ok && rate_ok && model_ok) return {SetupCheck::Kind::Confirmed, {}};
  return settings_refused;
}

// Sorts messages of a running session. Unlike `azure_check_setup` it takes `session.updated` as
// Ready without comparing any settings.
TranscriptKind azure_classify(const std::string& text) {
  const json message = parse_or_discarded(text);
  if (!message.is_object()) return TranscriptKind::ignore();
  auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return TranscriptKind::ignore();
  const auto& name = type->get_ref<const std::string&>();
  if (name == "session.updated") return TranscriptKind::ready();
  if (name == "conversation.item.input_audio_transcription.completed") {
    auto transcript = message.find("transcript");
    // A completed item without readable text, like a failed item below, still becomes a Final with
    // empty text. The policy thus sees that the provider answered, though there is nothing to
    // show.
    if (transcript == message.end() || !transcript->is_string()) return TranscriptKind::final_text({});
    return TranscriptKind::final_text(trim_white_space(transcript->get<std::string>()));
  }
  if (name == "conversation.item.input_audio_transcription.failed") return TranscriptKind::final_text({});
  return TranscriptKind::ignore();
}

// Turns the HTTP answer to a refused connect into the error for the user. The host is attached
// where the Azure resource itself is the problem: no access, or no voice service there.
AiError azure_live_refusal(std::uint16_t status, const std::string& body, const setup::AzureVendor& azure) {
  using K = AzureStatusClass::Kind;
  const AzureStatusClass cls = classify_azure_status(status, body);
  switch (cls.kind) {
    case K::Unauthorized: return AiError::from_azure(AzureError::of(AzureError::Kind::SignInRefused));
    case K::Forbidden: return AiError::from_azure(AzureError::of(AzureError::Kind::NoAccess, azure.host));
    case K::NotFound: return AiError::from_azure(AzureError::of(AzureError::Kind::NoVoiceService, azure.host));
    case K::Busy:
      // The Busy class is split by status: 429 is reported as too many live sessions, any other
      // busy status as a plain answer with its number.
      if (status == 429) return AiError::from_azure(AzureError::of(AzureError::Kind::TooManyLiveSessions));
      return AiError::from_azure(AzureError::answered({}, status));
    case K::ContentFilter: return AiError::from_azure(AzureError::answered("content_filter", status));
    case K::Other: break;
  }
  return AiError::from_azure(AzureError::answered(cls.code, status));
}

// ---------------------------------------------------------------------------------------------
// Google messages.

std::string google_model_path(const std::string& project) {
  // The location is fixed to eu and has to agree with the EU host that `open_google_session`
  // connects to.
  return "projects/" + project + "/locations/eu/publishers/google/models/" + std::string(kGoogleLiveModel);
}

// An unknown language leaves `languageCodes` out altogether. The model path is the full resource
// name from `google_model_path`, not the bare model name.
std::string google_setup(const std::string& model_path, const std::string& lang) {
  json transcription{{"mode", "VERBATIM"}};
  if (auto code = language_code(kGoogleLanguages, lang)) transcription["languageCodes"] = json::array({*code});
  json setup{{"model", model_path},
             {"generationConfig", {{"responseModalities", json::array({"TEXT"})}}},
             {"inputAudioTranscription", std::move(transcription)}};
  return json{{"setup", std::move(setup)}}.dump();
}

// Put together by hand like `azure_append`, as it is also built for each chunk. The rate in the
// MIME type must match the samples: 1,600 per 100 ms is 16,000 a second.
std::string google_audio(std::span<const std::int16_t> samples) {
  std::string out = R"({"realtimeInput":{"audio":{"data":")";
  out += samples_base64(samples);
  out += R"(","mimeType":"audio/pcm;rate=16000"}}})";
  return out;
}

std::string google_audio_end() { return R"({"realtimeInput":{"audioStreamEnd":true}})"; }

// The order of the checks sets the priority: a go-away notice wins over everything else in the
// message, and transcript content is looked at before `setupComplete`.
TranscriptKind google_classify(const std::string& text) {
  const json message = parse_or_discarded(text);
  if (!message.is_object()) return TranscriptKind::ignore();
  if (message.contains("goAway")) return TranscriptKind::go_away();
  // Missing or non-string text reads as empty, so the message keeps its Interim or Final kind
  // instead of being ignored.
  auto text_of = [](const json& value) -> std::string {
    if (!value.is_object()) return {};
    auto t = value.find("text");
    return t != value.end() && t->is_string() ? t->get<std::string>() : std::string{};
  };
  auto content = message.find("serverContent");
  if (content != message.end() && content->is_object()) {
    if (auto interim = content->find("interimInputTranscription"); interim != content->end()) {
      return TranscriptKind::interim(text_of(*interim));
    }
    if (auto final_one = content->find("inputTranscription"); final_one != content->end()) {
      return TranscriptKind::final_text(text_of(*final_one));
    }
    return TranscriptKind::ignore();
  }
  if (message.contains("setupComplete")) return TranscriptKind::ready();
  return TranscriptKind::ignore();
}

// Reads the reason text of a closed connection. There is no HTTP status at this point, so 403 is
// supplied to let `classify_google_status` recognise a missing scope. The later tests go from
// specific to general: a reason saying that a model was "not found" or permission is missing
// counts as a model that is not served.
GoogleDenial google_live_denial(const std::string& reason) {
  if (classify_google_status(403, reason).kind == GoogleStatusClass::Kind::ScopeInsufficient) {
    return {GoogleDenial::Kind::ScopeRefused, {}};
  }
  const std::string lower = ascii_lower(reason);
  for (std::string_view word : {"not found", "not supported", "not served", "unsupported"}) {
    if (lower.find(word) != std::string::npos) return {GoogleDenial::Kind::ModelNotServed, {}};
  }
  if (lower.find("permission") != std::string::npos || lower.find("denied") != std::string::npos) {
    return {GoogleDenial::Kind::NoAccess, {}};
  }
  // Looks for the first status word, a run of at least four capitals or underscores with a letter
  // in it. In "Error RESOURCE_EXHAUSTED: quota" the lone E is too short and is skipped, and the
  // next run is returned.
  std::size_t at = 0;
  while (at < reason.size()) {
    auto in_run = [&](std::size_t i) { return (reason[i] >= 'A' && reason[i] <= 'Z') || reason[i] == '_'; };
    if (!in_run(at)) {
      ++at;
      continue;
    }
    std::size_t end = at;
    bool letter = false;
    while (end < reason.size() && in_run(end)) letter |= reason[end++] != '_';
    // Kept short: the code reaches a log line and a user text.
    if (end - at >= 4 && letter) return {GoogleDenial::Kind::Refused, reason.substr(at, std::min(end - at, kLongestCode))};
    // Skips the whole rejected run, so none of its characters is tested as a new start and the
    // loop always moves on.
    at = end;
  }
  return {GoogleDenial::Kind::Refused, {}};
}

// ---------------------------------------------------------------------------------------------
// The openings.

namespace {

AiError azure_error(AzureError::Kind kind) { return AiError::from_azure(AzureError::of(kind)); }

asio::awaitable<std::expected<std::string, AiError>> azure_live_token(const LiveEnv& env) {
  auto token = co_await env.tokens.get(true);  // every Azure open asks for a fresh token
  if (!token) co_return std::unexpected(azure_token_error(token.error()));
  co_return std::move(token->token);
}

enum class ReadyOutcome : std::uint8_t { Ready, Refused, Ended };
// The default means that the stream ended without an answer, which is what a bare `Ready{}`
// returns.
struct Ready {
  ReadyOutcome outcome = ReadyOutcome::Ended;
  std::string detail;  // Refused: Azure's code, or Google's close reason
};

// Text that neither confirms nor rejects the settings is read past. The loop has no time limit of
// its own, so it must run inside `within`, or a silent service would hold the opening for good.
asio::awaitable<Ready> await_azure_ready(LiveStream& stream) {
  for (;;) {
    LiveFrame frame = co_await socket_next_frame(stream);
    if (frame.kind == LiveFrame::Kind::Text) {
      SetupCheck check = azure_check_setup(frame.text);
      if (check.kind == SetupCheck::Kind::Confirmed) co_return Ready{ReadyOutcome::Ready, {}};
      if (check.kind == SetupCheck::Kind::Rejected) co_return Ready{ReadyOutcome::Refused, std::move(check.code)};
      continue;
    }
    // Close code 1008 is the WebSocket code for a policy violation, so it counts as a refusal
    // rather than a lost connection. Only the fact is passed on here, with no detail.
    if (frame.kind == LiveFrame::Kind::Close && frame.code == 1008) co_return Ready{ReadyOutcome::Refused, {}};
    co_return Ready{};
  }
}

asio::awaitable<Ready> await_google_ready(LiveStream& stream) {
  for (;;) {
    LiveFrame frame = co_await socket_next_frame(stream);
    if (frame.kind == LiveFrame::Kind::Text) {
      if (google_classify(frame.text).kind == TranscriptKind::Kind::Ready) co_return Ready{ReadyOutcome::Ready, {}};
      continue;
    }
    // Here the close reason is kept, because `google_live_denial` works out from it why Google
    // refused.
    if (frame.kind == LiveFrame::Kind::Close && frame.code == 1008) {
      co_return Ready{ReadyOutcome::Refused, std::move(frame.text)};
    }
    co_return Ready{};
  }
}

using Connected = std::expected<LiveSocket, LiveSocketError>;

// The limit applies to connecting, sending and waiting separately, so an opening may last up to
// three limits for these steps, or longer with a retry. Fetching tokens is not covered by it.
std::chrono::steady_clock::duration step_limit(const LiveEnv& env) { return env.net.step_limit.value_or(kLiveStepLimit); }

}  // namespace

boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_azure_session(const LiveEnv& env,
                                                                             const setup::AzureVendor& azure,
                                                                             const std::string& lang) {
  // Checked before anything else, so a missing endpoint costs neither a token request nor a
  // connection.
  if (!azure.voice_endpoint) co_return std::unexpected(AiError::from_setup(std::string(kNoVoiceEndpoint)));
  const std::string url = azure_live_url(*azure.voice_endpoint);
  auto token = co_await azure_live_token(env);
  if (!token) co_return std::unexpected(std::move(token.error()));
  bool retried = false;
  std::optional<LiveSocket> socket;
  while (!socket) {
    // The result has two layers: the outer one is empty when time ran out, the inner one holds the
    // socket or the connect error. Both must be checked, in that order.
    auto connected = co_await within(step_limit(env), connect_live_socket(*env.app, url, *token, env.net));
    if (!connected) co_return std::unexpected(azure_error(AzureError::Kind::Timeout));
    if (connected->has_value()) {
      socket.emplace(std::move(**connected));
      break;
    }
    const LiveSocketError& error = connected->error();
    if (error.kind == LiveSocketError::Kind::ConnectFailed) co_return std::unexpected(azure_error(AzureError::Kind::Unreachable));
    // A token may be refused once and is then replaced. A second refusal falls through to
    // `azure_live_refusal`, which reports the sign-in as refused, so the loop cannot go on for
    // ever.
    if (classify_azure_status(error.status, error.body).kind == AzureStatusClass::Kind::Unauthorized && !retried) {
      retried = true;
      token = co_await azure_live_token(env);
      if (!token) co_return std::unexpected(std::move(token.error()));
      continue;
    }
    co_return std::unexpected(azure_live_refusal(error.status, error.body, azure));
  }
  auto sent = co_await within(step_limit(env), socket_send_text(socket->sink, azure_session_update(lang, azure.phrase_list)));
  if (!sent) co_return std::unexpected(azure_error(AzureError::Kind::Timeout));
  if (!*sent) co_return std::unexpected(azure_error(AzureError::Kind::Unreachable));
  auto ready = co_await within(step_limit(env), await_azure_ready(socket->stream));
  if (!ready) co_return std::unexpected(azure_error(AzureError::Kind::Timeout));
  switch (ready->outcome) {
    // The socket leaves the function only here. On every other path it is destroyed together with
    // the coroutine's locals.
    case ReadyOutcome::Ready: co_return std::move(*socket);
    case ReadyOutcome::Refused:
      co_return std::unexpected(AiError::from_azure(AzureError::of(AzureError::Kind::LiveRefused, ready->detail)));
    case ReadyOutcome::Ended: break;
  }
  co_return std::unexpected(azure_error(AzureError::Kind::Unreachable));
}

boost::asio::awaitable<std::expected<LiveSocket, AiError>> open_google_session(const LiveEnv& env,
                                                                              const std::string& project,
                                                                              const std::string& lang) {
  using K = GoogleStatusClass::Kind;
  // The first attempt does not insist on a fresh token, unlike Azure's; only the retry after an
  // unauthorized answer passes true.
  auto grant = co_await env.tokens.get(false);
  if (!grant) co_return std::unexpected(AiError::from_access(grant.error()));
  const std::string url = "wss://" + std::string(kVertexEuHost) + std::string(kGoogleLivePath);
  // Captures `grant` by reference, so it reports the token last used, including one fetched for
  // the retry. It must be awaited inside this function, while `grant` and the lambda still exist.
  auto scope_refused = [&]() -> asio::awaitable<AiError> {
    co_await env.tokens.report_refused(*grant, std::string(kGoogleScopeReason));
    co_return AiError::of(AiError::Kind::ScopeRefused);
  };
  bool retried = false;
  std::optional<LiveSocket> socket;
  while (!socket) {
    auto connected = co_await within(step_limit(env), connect_live_socket(*env.app, url, grant->token, env.net));
    if (!connected) co_return std::unexpected(AiError::of(AiError::Kind::Timeout));
    if (connected->has_value()) {
      socket.emplace(std::move(**connected));
      break;
    }
    const LiveSocketError& error = connected->error();
    if (error.kind == LiveSocketError::Kind::ConnectFailed) co_return std::unexpected(AiError::of(AiError::Kind::Unreachable));
    const GoogleStatusClass cls = classify_google_status(error.status, error.body);
    // Every case leaves the function except the first unauthorized answer, whose `continue` goes
    // on with the `while` loop and connects again using the new `grant`.
    switch (cls.kind) {
      case K::Unauthorized:
        if (!retried) {
          retried = true;
          grant = co_await env.tokens.get(true);
          if (!grant) co_return std::unexpected(AiError::from_access(grant.error()));
          continue;
        }
        co_return std::unexpected(AiError::of(AiError::Kind::SignInRefused));
      case K::ScopeInsufficient: co_return std::unexpected(co_await scope_refused());
      case K::Forbidden: co_return std::unexpected(AiError::of(AiError::Kind::VertexAccess, project));
      case K::NotFound: co_return std::unexpected(AiError::of(AiError::Kind::ModelNotServed));
      case K::Busy: co_return std::unexpected(AiError::answered(error.status, {}));
      case K::Other: co_return std::unexpected(AiError::answered(error.status, cls.status_word));
    }
  }
  auto sent = co_await within(step_limit(env), socket_send_text(socket->sink, google_setup(google_model_path(project), lang)));
  if (!sent) co_return std::unexpected(AiError::of(AiError::Kind::Timeout));
  if (!*sent) co_return std::unexpected(AiError::of(AiError::Kind::Unreachable));
  auto ready = co_await within(step_limit(env), await_google_ready(socket->stream));
  if (!ready) co_return std::unexpected(AiError::of(AiError::Kind::Timeout));
  // An ended stream is reported as unreachable, so from here on only a refusal with its close
  // reason remains.
  if (ready->outcome == ReadyOutcome::Ready) co_return std::move(*socket);
  if (ready->outcome == ReadyOutcome::Ended) co_return std::unexpected(AiError::of(AiError::Kind::Unreachable));
  socket.reset();  // the refused connection goes before the sign-in is told
  // `ready->detail` is a string of its own, so it can still be read after the socket is gone.
  const GoogleDenial denial = google_live_denial(ready->detail);
  switch (denial.kind) {
    case GoogleDenial::Kind::ScopeRefused: co_return std::unexpected(co_await scope_refused());
    case GoogleDenial::Kind::ModelNotServed: co_return std::unexpected(AiError::of(AiError::Kind::LiveModelNotServed));
    case GoogleDenial::Kind::NoAccess: co_return std::unexpected(AiError::of(AiError::Kind::VertexAccess, project));
    case GoogleDenial::Kind::Refused: break;
  }
  // No known cause matched. The code is the status word found in the reason and may be empty.
  co_return std::unexpected(AiError::of(AiError::Kind::LiveRefused, denial.code));
}

}  // namespace zonte::ai
