#pragma once
// What each window may reach through the shell's plug-ins: the access list (access_list.h) decides
// which commands, and every path and URL is checked against its scope (paths below Documents/Zonte
// with "." and ".." resolved and no link followed on the way; URLs as the transfer will read
// them). Anything not allowed is refused: deny by default.

#include "apps/capture/lib/scoped_fs.h"
#include "platform/core/app.h"

#include <curl/curl.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zonte::capture {

// The plug-in commands ("plugin:<plug-in>|<operation>") the window may call (access_list.h); a
// refusal text otherwise. Names outside "plugin:" are the program's own commands and open to every window.
std::optional<std::string> check_plugin_command(std::string_view window, std::string_view command);

// The file-system scopes of the main page: below Documents/Zonte, and Documents/Zonte itself for
// creating and listing it.
enum class FsScope { zonte_tree, zonte_tree_and_root };

// Decodes percent-escapes; a malformed escape is an error.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The path a page names, resolved against its base folder ("document", "home" or none: then it
// must be absolute), taken as written (never percent-decoded) and made canonical, if it lies inside `scope`; a refusal text
// otherwise.
std::expected<std::filesystem::path, std::string> scoped_path(const Folders& folders, std::string_view path,
                                                              std::optional<std::string_view> base_dir, FsScope scope);

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// The same scope decided on the path as written (lexically: "." and ".." resolved, nothing
// followed), as the part below Documents/Zonte. What lies on disk is left to the beneath-root
// operations of scoped_fs.h, which refuse any link on the way when they open.
std::expected<ScopedPath, std::string> scoped_target(const Folders& folders, std::string_view path,
                                                     std::optional<std::string_view> base_dir, FsScope scope);

// Web requests: any HTTPS address on any port, and plain HTTP to localhost or 127.0.0.1 on any port,
// never with user information. The URL is parsed once, by the same parser the transfer uses, and
// that parse is what the request is then made with (CURLOPT_CURLU): the host checked is the host
// connected to.
std::expected<ParsedUrl, std::string> parse_fetch_url(std::string_view url);
std::optional<std::string> check_fetch_url(std::string_view url);
// The opener's URL scope: mailto:, tel:, http:// and https:// addresses.
std::optional<std::string> check_open_url(std::string_view url);

}  // namespace zonte::capture
