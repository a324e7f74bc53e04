// Every user text of the AI errors, and how a provider's text is cut before it is kept.

#include "ai/ai_error.h"

#include <gtest/gtest.h>

namespace zonte::ai {
namespace {

using AK = AiAccessError::Kind;
using K = AiError::Kind;
using Z = AzureError::Kind;

// Compares whole sentences, so a change of wording in `ai_error_text` or `azure_error_text` has to
// be made here as well. The Azure rows go in through `from_azure`, which also tests the hand-over
// between the two functions. Only listed rows are checked: a new kind needs its own row.
TEST(AiErrorText, EveryCase) {
  struct Case {
    AiError error;
    std::string text;
  };
  // Kinds with an optional detail have a row with it and one without, since `with_detail` drops
  // the parentheses for an empty text. Blocked has fixed parentheses, so its empty reason is
  // expected as "()". The row with "token=abc secret" shows that the text inside an access error
  // never reaches the user: only its kind picks the sentence. The Message row with an empty text
  // is the one case where the result is empty.
  const std::vector<Case> cases = {
      {AiError::from_access({AK::DirectModeOff, {}}), "Direct mode is off"},
      {AiError::from_access({AK::NotSignedIn, {}}), "Sign in in Settings to use AI"},
      {AiError::from_access({AK::SignInAgain, {}}), "Sign in again in Settings to use AI"},
      {AiError::from_access({AK::TokenServiceUnreachable, "token=abc secret"}), "Google could not be reached"},
      {AiError::from_setup(std::nullopt), "Add the Google Cloud project (ai.json)"},
      {AiError::from_setup("unknown vendor"), "ai.json: unknown vendor. Fix it, then restart Zonte"},
      {AiError::message("As it is"), "As it is"},
      {AiError::message(""), ""},
      {hosted_account_ai_error(), "A Zonte account does its AI on the account's server"},
      {AiError::of(K::VertexAccess, "acme-p"), "No Vertex AI access on project acme-p"},
      {AiError::of(K::ScopeRefused), "Google Cloud access was not allowed \u2014 sign in again and allow it"},
      {AiError::of(K::ModelNotServed), "Model not served in eu"},
      {AiError::of(K::LiveModelNotServed), "The live model is not served in eu"},
      {AiError::of(K::LiveRefused), "Google refused the live connection"},
      {AiError::of(K::LiveRefused, "1008"), "Google refused the live connection (1008)"},
      {AiError::of(K::SignInRefused), "Google did not accept the sign-in. Sign in again in Settings"},
      {AiError::of(K::Blocked, "SAFETY"), "Google blocked the answer (SAFETY)"},
      {AiError::of(K::Blocked, ""), "Google blocked the answer ()"},
      {AiError::of(K::NoText), "Google returned no text"},
      {AiError::of(K::Unreadable), "Google's answer could not be read"},
      {AiError::answered(500, ""), "Google answered 500"},
      {AiError::answered(500, "INTERNAL"), "Google answered 500 (INTERNAL)"},
      {AiError::answered(500, "  "), "Google answered 500 (  )"},
      {AiError::of(K::Timeout), "Google did not answer in time"},
      {AiError::of(K::Unreachable), "Google could not be reached"},
      {AiError::from_azure(AzureError::of(Z::NoChatModel)), "No chat model in the setup files"},
      {AiError::from_azure(AzureError::of(Z::SignInUnreachable)), "Microsoft sign-in could not be reached"},
      {AiError::from_azure(AzureError::of(Z::NoAccess, "a.cognitiveservices.azure.com")),
       "No Azure AI access at a.cognitiveservices.azure.com"},
      {AiError::from_azure(AzureError::of(Z::DeploymentMissing, "gpt")), "The chat model gpt is not deployed on Azure"},
      {AiError::from_azure(AzureError::of(Z::SignInRefused)), "Azure did not accept the sign-in. Sign in again in Settings"},
      {AiError::from_azure(AzureError::of(Z::Blocked, "refusal")), "Azure blocked the answer (refusal)"},
      {AiError::from_azure(AzureError::of(Z::NoText)), "Azure returned no text"},
      {AiError::from_azure(AzureError::of(Z::Unreadable)), "Azure's answer could not be read"},
      {AiError::from_azure(AzureError::answered("rate_limited", 418)), "Azure answered 418 (rate_limited)"},
      {AiError::from_azure(AzureError::answered("", 418)), "Azure answered 418"},
      {AiError::from_azure(AzureError::of(Z::Timeout)), "Azure did not answer in time"},
      {AiError::from_azure(AzureError::of(Z::Unreachable)), "Azure could not be reached"},
      {AiError::from_azure(AzureError::of(Z::NoVoiceService, "wss://v")), "No Azure voice service at wss://v"},
      {AiError::from_azure(AzureError::of(Z::TooManyLiveSessions)),
       "Azure has too many new live sessions just now. Try again in a minute"},
      {AiError::from_azure(AzureError::of(Z::LiveRefused)), "Azure refused the live connection"},
      {AiError::from_azure(AzureError::of(Z::LiveRefused, "x")), "Azure refused the live connection (x)"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports all the wrong sentences, with the
  // expected and the actual text.
  for (const Case& c : cases) EXPECT_EQ(ai_error_text(c.error), c.text);
  // Counts bytes, not characters: the sentence has 64 characters, and its dash takes three bytes
  // in UTF-8, which gives 66. A build that encoded the literal in another way would fail here.
  EXPECT_EQ(std::string(kScopeRefusedText).size(), 66u);
}

// Checks the decoder and the cut directly, then once through `ai_error_text`. In that last check
// the detail is 200 letters and a line break; the loop stops after 64 letters, so the line break
// is never reached and leaves no space before the closing parenthesis.
TEST(AiErrorText, ProviderTextsArePlainAndShort) {
  struct Case {
    std::string in, out;
  };
  // A control character becomes one space and runs are not merged, so "\r\n" gives two. The row
  // with 63 letters and two accented ones shows that the limit counts characters: one accented
  // letter fits as number 64, and the result is 65 bytes long. In 0xFF 0xC3 "(" the first byte
  // can't start a character and the second lacks its continuation, so both are replaced and "("
  // stays. The literals ending in "b" are split because "\x80b" would be read as a single hex
  // escape.
  for (const Case& c : {Case{"INTERNAL", "INTERNAL"}, Case{"a\r\nb\tc\x7F", "a  b c "},
                        Case{std::string(64, 'x') + "tail", std::string(64, 'x')},
                        Case{std::string(63, 'x') + "\xC3\xA9\xC3\xA9", std::string(63, 'x') + "\xC3\xA9"},
                        Case{"\xFF\xC3(", "\xEF\xBF\xBD\xEF\xBF\xBD("}, Case{"\xC2\x85", " "},
                        // An encoded surrogate and an over-long form are not characters: one
                        // replacement character for each byte.
                        Case{"a\xED\xA0\x80" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
                        Case{"\xED\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        Case{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
    EXPECT_EQ(provider_detail(c.in), c.out);
  }
  // The user texts pass provider words through the same cut.
  EXPECT_EQ(ai_error_text(AiError::answered(400, std::string(200, 'e') + "\n")), "Google answered 400 (" + std::string(64, 'e') + ")");
}

}  // namespace
}  // namespace zonte::ai
