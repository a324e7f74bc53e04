#pragma once
// The shell commands the pages may call, resolved from the program's three capabilities ("detect",
// "panel", "open-main") and the permission catalogue they name: every key is
// "plugin:<module>|<command>", granted to the main window, except the four event commands, which
// every window has. Scopes say what a granted command may touch; a command of the access list
// that the shell does not carry out answers that it is not available.

#include <optional>
#include <span>
#include <string_view>

namespace zonte::capture {

enum class AccessScope {
  none,             // no path or URL
  zonte_tree,       // paths below Documents/Zonte
  zonte_tree_root,  // the same, and Documents/Zonte itself
  web,              // HTTPS anywhere, plain HTTP to the loopback host, any port
  open_url,         // mailto:, tel:, http:, https:
};

struct AccessGrant {
  std::string_view key;
  bool every_window;  // the event commands; all others are for "main" only
  AccessScope scope;
};

// All 130 keys.
std::span<const AccessGrant> access_list();

// The grant of `key` for `window`, if any.
std::optional<AccessGrant> find_grant(std::string_view window, std::string_view key);

}  // namespace zonte::capture
