/*
 * Turns the raw text of a failed token request into a short one for display. One path words a
 * refused refresh by provider, taking the provider from LoginState when the caller has only the
 * App. The other parses texts that begin with "token: " and a status number, and gives nothing for
 * those that do not count as a lasting refusal.
 */
#include "login/token_failure_text.h"

#include "login/state.h"
#include "login/text_cuts.h"
#include "platform/core/app.h"
#include "microsoft/errors.h"


namespace zonte::login {

std::string refresh_error_text(std::optional<oauth::IdentityProvider> provider, std::string_view description) {
  if (provider == oauth::IdentityProvider::microsoft) return microsoft::microsoft_refresh_error(description);
  if (provider == oauth::IdentityProvider::google && description.find("invalid_rapt") != std::string_view::npos) {
    return std::string(microsoft::kSignInAgainText);
  }
  return "invalid_grant: " + std::string(description);
}

std::string classify_refresh_error(App& app, std::string_view description) {
  // The provider is copied out in its own block, so data_mutex is free again before the text is
  // built.
  std::optional<oauth::IdentityProvider> provider;
  {
    auto& state = app.state<LoginState>();
    std::lock_guard lock(state.data_mutex);
    if (state.data.config) provider = state.data.config->provider;
  }
  return refresh_error_text(provider, description);
}

std::string short_error_text(std::string_view text) {
  std::size_t at = text.find("AADSTS");
  if (at != std::string_view::npos) return collect_from_code(text.substr(at));
  std::size_t newline = text.find('\n');
  std::string_view line = text.substr(0, newline);
  // A carriage return is dropped only as part of a line ending; without a newline the text stays
  // as it is.
  if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return collect_limited(line, 120);
}

std::optional<std::string> classify_token_failure(std::string_view text) {
  constexpr std::string_view kPrefix = "token: ";
  if (text.size() < kPrefix.size() || !text.starts_with(kPrefix)) return std::nullopt;
  // This word wins over the status, so even a 400 that carries it gives nothing.
  if (text.find("temporarily_unavailable") != std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());
  std::string digits = collect_digits(rest);
  if (digits.empty()) return std::nullopt;
  // Leading zeros are skipped but one digit is kept: "000429" becomes "429" and "000" becomes "0".
  std::string_view significant = std::string_view(digits).substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  // The length test comes before std::stoul, which would throw on a number too large for its type.
  if (significant.size() > 5) return std::nullopt;
  unsigned long status = std::stoul(std::string(significant));
  if (status > 65535) return std::nullopt;
  if (status == 408 || status == 429 || status < 400 || status > 499) return std::nullopt;
  if (text.find("AADSTS") != std::string_view::npos) return short_error_text(text);
  rest.remove_prefix(digits.size());
  while (std::size_t n = leading_white_length(rest)) rest.remove_prefix(n);
  // "token: 400 invalid_grant: expired" leaves "invalid_grant" here and gives "HTTP 400
  // invalid_grant". When something other than a-z or "_" follows the number, the result is "HTTP
  // 400" alone.
  std::string code = collect_error_code(rest);
  std::string short_text = "HTTP " + std::to_string(status);
  return code.empty() ? short_text : short_text + " " + code;
}

}  // namespace zonte::login
