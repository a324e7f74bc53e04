/*
 * Turns AI error values into the one sentence a user sees. Both text functions first pass the
 * error's text through `provider_detail`, which decodes it one code point at a time and writes it
 * out again cut and cleaned, then choose a sentence by kind. `ai_error_text` is the entry point
 * and hands the Azure kind to `azure_error_text`. Cases that quote a host, project or deployment
 * use the stored text, not the cut one.
 */
#include "ai/ai_error.h"

#include "platform/core/unicode.h"

namespace zonte::ai {

namespace {

constexpr std::size_t kDetailCharacters = 64;

// Leaves the parentheses out when there is no detail, so status 500 alone reads "Google answered
// 500". The test is for empty, not blank: two spaces still give "(  )".
std::string with_detail(std::string head, const std::string& detail) {
  if (detail.empty()) return head;
  return head + " (" + detail + ")";
}

// The next code point of valid UTF-8 at `at`, or nothing (and one byte consumed).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  // A plain char may be signed; 0xC3 would then be negative and pass the `< 0x80` test below as
  // ASCII.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text fails here, before the loop could read past it. Only
  // one byte is consumed, so the next byte gets its own chance: in 0xC3 "(" the "(" survives.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  // Strips the length bits from the lead byte. For 0xC3 0xA9 this leaves 3, and the loop makes (3
  // << 6) | 0x29 = 0xE9.
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. 0xC0 0xAF decodes to 0x2F,
  // below 0x80, and is refused as over-long.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return c;
}

}  // namespace

// The count is of code points, so the cut never splits one, and 64 of them may take up to 256
// bytes. A text that was already cut comes out unchanged, so cutting again for display is
// harmless.
std::string provider_detail(std::string_view text) {
  std::string out;
  std::size_t at = 0, count = 0;
  while (at < text.size() && count < kDetailCharacters) {
    std::optional<char32_t> c = next_code_point(text, at);
    char32_t shown = !c ? U'\uFFFD' : (*c < 0x20 || (*c >= 0x7F && *c < 0xA0)) ? U' ' : *c;
    append_utf8(out, shown);
    ++count;
  }
  return out;
}

std::string azure_error_text(const AzureError& error) {
  using K = AzureError::Kind;
  const std::string detail = provider_detail(error.text);
  switch (error.kind) {
    case K::NoChatModel: return "No chat model in the setup files";
    case K::SignInUnreachable: return "Microsoft sign-in could not be reached";
    case K::NoAccess: return "No Azure AI access at " + error.text;
    case K::DeploymentMissing: return "The chat model " + error.text + " is not deployed on Azure";
    case K::SignInRefused: return "Azure did not accept the sign-in. Sign in again in Settings";
    // The parentheses are fixed here, unlike in `with_detail`: an empty reason reads "Azure
    // blocked the answer ()".
    case K::Blocked: return "Azure blocked the answer (" + detail + ")";
    case K::NoText: return "Azure returned no text";
    case K::Unreadable: return "Azure's answer could not be read";
    case K::Answered: return with_detail("Azure answered " + std::to_string(error.status), detail);
    case K::Timeout: return "Azure did not answer in time";
    case K::Unreachable: return "Azure could not be reached";
    case K::NoVoiceService: return "No Azure voice service at " + error.text;
    case K::TooManyLiveSessions: return "Azure has too many new live sessions just now. Try again in a minute";
    case K::LiveRefused: return with_detail("Azure refused the live connection", detail);
  }
  return "Azure could not be reached";
}

std::string ai_error_text(const AiError& error) {
  using K = AiError::Kind;
  const std::string detail = provider_detail(error.text);
  switch (error.kind) {
    case K::Access:
      switch (error.access.kind) {
        case AiAccessError::Kind::DirectModeOff: return "Direct mode is off";
        case AiAccessError::Kind::NotSignedIn: return "Sign in in Settings to use AI";
        case AiAccessError::Kind::SignInAgain: return "Sign in again in Settings to use AI";
        case AiAccessError::Kind::TokenServiceUnreachable: return "Google could not be reached";
      }
      // Stops an access kind not named above from falling through into the Setup case.
      return "Sign in in Settings to use AI";
    case K::Setup:
      if (!error.setup) return "Add the Google Cloud project (ai.json)";
      return "ai.json: " + *error.setup + ". Fix it, then restart Zonte";
    case K::Message: return error.text;
    case K::VertexAccess: return "No Vertex AI access on project " + error.text;
    case K::ScopeRefused: return std::string(kScopeRefusedText);
    case K::ModelNotServed: return "Model not served in eu";
    case K::Azure: return azure_error_text(error.azure);
    case K::LiveModelNotServed: return "The live model is not served in eu";
    case K::LiveRefused: return with_detail("Google refused the live connection", detail);
    case K::SignInRefused: return "Google did not accept the sign-in. Sign in again in Settings";
    case K::Blocked: return "Google blocked the answer (" + detail + ")";
    case K::NoText: return "Google returned no text";
    case K::Unreadable: return "Google's answer could not be read";
    case K::Answered: return with_detail("Google answered " + std::to_string(error.status), detail);
    case K::Timeout: return "Google did not answer in time";
    case K::Unreachable: return "Google could not be reached";
  }
  return "Google could not be reached";
}

AiError hosted_account_ai_error() { return AiError::message(std::string(kHostedAccountAi)); }

}  // namespace zonte::ai
