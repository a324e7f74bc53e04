/*
 * Checks how raw token-endpoint errors become short texts, mostly through tables of input and
 * expected output. The tests go from trimming Microsoft's messages, through the choice of a
 * refresh text by provider, to the classing of whole failure lines. The last test covers the small
 * prefix cutters by themselves.
 */
#include "login/text_cuts.h"
#include "login/token_failure_text.h"
#include "microsoft/errors.h"

#include <gtest/gtest.h>

namespace zonte::login {
namespace {

using oauth::IdentityProvider;
constexpr std::string_view kAgain = "Your organisation asks you to sign in again";

TEST(MicrosoftTexts, Shorten) {
  // The text ends at a line break, a sentence end or the trace ID, and then loses trailing dots
  // and spaces together. A tab stops that trimming, so "Word \t." loses only its dot.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AADSTS70000: The grant is expired. Trace ID: 1\r\nCorrelation ID: 2", "AADSTS70000: The grant is expired"},
      {"AADSTS70000: The grant is expired.\nmore", "AADSTS70000: The grant is expired"},
      {"  Bad thing happened Trace ID: abc", "Bad thing happened"},
      {"Ends with dots... ", "Ends with dots"},
      {"Dots then space. . ", "Dots then space"},
      {"Word \t.", "Word \t"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(microsoft::shorten_microsoft_error(in), out) << in;
}

TEST(MicrosoftTexts, RefreshRefusal) {
  // Codes must match whole: AADSTS500761 begins with AADSTS50076 but does not ask for a new
  // sign-in. When shortening leaves nothing, as with " . ", no colon follows invalid_grant.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AADSTS50076: Due to a configuration change", std::string(kAgain)},
      {"text AADSTS53003", std::string(kAgain)},
      {"AADSTS500761: something else", "invalid_grant: AADSTS500761: something else"},
      {"AADSTS700082: The refresh token has expired due to inactivity. Trace ID: x",
       "invalid_grant: AADSTS700082: The refresh token has expired due to inactivity"},
      {"AADSTS70000: The grant is expired. Trace ID: 1\r\nline two", "invalid_grant: AADSTS70000: The grant is expired"},
      {" . ", "invalid_grant"},
      {"", "invalid_grant"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(microsoft::microsoft_refresh_error(in), out) << in;
}

TEST(TokenFailureTexts, RefreshReasonByProvider) {
  // The invalid_rapt match is case-sensitive and applies to Google only; with no provider the same
  // word is passed through. Google's text keeps its final dot, while Microsoft's is shortened.
  EXPECT_EQ(refresh_error_text(IdentityProvider::google, "reauth needed: invalid_rapt"), kAgain);
  EXPECT_EQ(refresh_error_text(IdentityProvider::google, "Token has been expired or revoked."),
            "invalid_grant: Token has been expired or revoked.");
  EXPECT_EQ(refresh_error_text(IdentityProvider::google, "INVALID_RAPT"), "invalid_grant: INVALID_RAPT");
  EXPECT_EQ(refresh_error_text(IdentityProvider::microsoft, "AADSTS70043: expired"), kAgain);
  EXPECT_EQ(refresh_error_text(IdentityProvider::microsoft, "AADSTS1: x. y"), "invalid_grant: AADSTS1: x");
  EXPECT_EQ(refresh_error_text(std::nullopt, "invalid_rapt"), "invalid_grant: invalid_rapt");
}

TEST(TokenFailureTexts, ShortErrorText) {
  // An AADSTS code wins even from a later line; otherwise the first line is used, up to 120
  // characters. A line break takes just one \r with it, and a \r without \n stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AADSTS700016: Application not found", "AADSTS700016"},
      {"first line\nsecond AADSTS123:x", "AADSTS123"},
      {std::string(300, 'x'), std::string(120, 'x')},
      {"line one\r\nline two", "line one"},
      {"only line\r", "only line\r"},
      {"a\r\r\nb", "a\r"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(short_error_text(in), out) << in;
  // 120 characters, not bytes.
  std::string wide;
  // Each character is two bytes, so 120 of them fill 240 bytes; a cut by bytes would leave only
  // 60.
  for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(short_error_text(wide), wide.substr(0, 240));
}

TEST(TokenFailureTexts, ClassifyTokenFailure) {
  // Only some 4xx statuses give a text: 408, 429 and temporarily_unavailable give none, nor do
  // numbers outside that range. Leading zeros are dropped, and a wide Unicode space before the
  // error code is skipped. That literal is split because the hex escape would otherwise swallow
  // the letters after it.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"token: 400 invalid_request bad thing", "HTTP 400 invalid_request"},
      {"token: 400, not json: x", "HTTP 400"},
      {"token: 401 invalid_client AADSTS7000215: Invalid client secret", "AADSTS7000215"},
      {"token: 403 \xE2\x80\x83" "access_denied", "HTTP 403 access_denied"},
      {"token: 0400 Bad", "HTTP 400"},
      {"token: 000000400 x_y", "HTTP 400 x_y"},
      {"token: 400 temporarily_unavailable", std::nullopt},
      {"token: 408 timeout", std::nullopt},
      {"token: 429 slow_down", std::nullopt},
      {"token: 500 server_error", std::nullopt},
      {"token: 503", std::nullopt},
      {"token: 399 x", std::nullopt},
      {"token: 65536 x", std::nullopt},
      {"token: Couldn't connect to server", std::nullopt},
      {"token:", std::nullopt},
      {"400 invalid_request", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(classify_token_failure(in), out) << in;
}

TEST(TextCuts, LeadingRuns) {
  // Each collector takes the run at the start and stops at the first character that does not fit,
  // so "Invalid" yields nothing because of its capital.
  EXPECT_EQ(collect_from_code("AADSTS50076: x"), "AADSTS50076");
  EXPECT_EQ(collect_error_code("invalid_grant Bad"), "invalid_grant");
  EXPECT_EQ(collect_error_code("Invalid"), "");
  EXPECT_EQ(collect_digits("123abc"), "123");
  // The limit counts characters: two of them here are three bytes.
  EXPECT_EQ(collect_limited("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(collect_limited("ab", 5), "ab");
}

}  // namespace
}  // namespace zonte::login
