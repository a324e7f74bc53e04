#pragma once
// The script injected at document start in every window: it defines the frozen `window.__ZONTE__`
// (platform/webview/bridge.md) and the private receiver the shell delivers frames to.

#include <string>
#include <string_view>

namespace zonte::webview {

inline constexpr std::string_view page_scheme = "zonte";
inline constexpr std::string_view page_origin = "zonte://localhost";
inline constexpr std::string_view script_message_handler = "zonte";

std::string bridge_script(std::string_view window_label);

}  // namespace zonte::webview
