#include "microsoft/errors.h"

#include "login/text_cuts.h"

#include <array>

namespace zonte::microsoft {
namespace {

bool has_code(std::string_view text, std::string_view code) {
  for (std::size_t at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
    std::size_t after = at + code.size();
    if (after == text.size() || text[after] < '0' || text[after] > '9') return true;
  }
  return false;
}

}  // namespace

std::string shorten_microsoft_error(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  text = text.substr(0, text.find(" Trace ID:"));
  text = text.substr(0, text.find(". "));
  text = login::trim_white(text);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

std::string microsoft_refresh_error(std::string_view description) {
  // Codes of a refresh that needs the user back: password changed, token expired or revoked,
  // multi-factor or conditional access asks for a new interactive sign-in.
  static constexpr std::array<std::string_view, 7> kSignInAgainCodes = {
      "AADSTS50173", "AADSTS70043", "AADSTS70044", "AADSTS50076", "AADSTS50078", "AADSTS50079", "AADSTS53003"};
  for (auto code : kSignInAgainCodes) {
    if (has_code(description, code)) return std::string(kSignInAgainText);
  }
  std::string shortened = shorten_microsoft_error(description);
  return shortened.empty() ? std::string("invalid_grant") : "invalid_grant: " + shortened;
}

}  // namespace zonte::microsoft
