#pragma once
// What each window may reach through the shell's plug-ins. Only the plug-in commands the pages
// call exist, and only the window "main" has any of them; every path and URL is checked against
// its scope after it has been made canonical (percent-escapes decoded, "." and ".." resolved,
// symbolic links followed). Anything not allowed is refused: deny by default.

#include "platform/core/app.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::capture {

// The plug-in commands ("plugin:<plug-in>|<operation>") the window may call; a refusal text
// otherwise. Names outside "plugin:" are the program's own commands and open to every window.
std::optional<std::string> check_plugin_command(std::string_view window, std::string_view command);

// The file-system scopes of the main page: below Documents/Zonte, and Documents/Zonte itself for
// creating and listing it.
enum class FsScope { zonte_tree, zonte_tree_and_root };

// Decodes percent-escapes; a malformed escape is an error.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The path a page names, resolved against its base folder ("document", "home" or none: then it
// must be absolute), decoded and made canonical, if it lies inside `scope`; a refusal text
// otherwise.
std::expected<std::filesystem::path, std::string> scoped_path(const Folders& folders, std::string_view path,
                                                              std::optional<std::string_view> base_dir, FsScope scope);

// Web requests: any HTTPS address on any port, and plain HTTP to localhost or 127.0.0.1 on any port.
std::optional<std::string> check_fetch_url(std::string_view url);
// The opener's URL scope: mailto:, tel:, http:// and https:// addresses.
std::optional<std::string> check_open_url(std::string_view url);

}  // namespace zonte::capture
