#pragma once
// Microsoft's sign-in errors are long (a code, a sentence, more sentences, a trace line); the
// user sees only their first sentence, and a refused refresh that asks for a fresh sign-in gets
// one plain text.

#include <string>
#include <string_view>

namespace zonte::microsoft {

inline constexpr std::string_view kSignInAgainText = "Your organisation asks you to sign in again";

// The text before the first line break, before " Trace ID:", before the first ". ", trimmed,
// and without the full stops at its end.
std::string shorten_microsoft_error(std::string_view text);

// The user text for the description of a refused Microsoft refresh.
std::string microsoft_refresh_error(std::string_view description);

}  // namespace zonte::microsoft
