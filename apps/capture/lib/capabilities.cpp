#include "apps/capture/lib/capabilities.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace zonte::capture {

namespace {

// The plug-in commands the main page calls; nothing else of the plug-ins is reachable.
constexpr std::array<std::string_view, 16> kMainPluginCommands = {
    "plugin:app|version",       "plugin:path|document_dir",   "plugin:path|home_dir",
    "plugin:opener|open_url",   "plugin:opener|open_path",    "plugin:fs|mkdir",
    "plugin:fs|read_file",      "plugin:fs|rename",           "plugin:fs|write_file",
    "plugin:fs|write_text_file", "plugin:fs|open",            "plugin:fs|write",
    "plugin:fs|close",          "plugin:http|fetch",          "plugin:http|fetch_read_body",
    "plugin:http|fetch_cancel",
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Follows every symbolic link of the part that exists; the rest is taken as written (it holds
// no "." or ".." after lexical normalisation).
std::filesystem::path canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return path.lexically_normal();
  return resolved;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& root, bool root_itself) {
  if (path == root) return root_itself;
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end() && path_it != path.end();
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Scheme and host of an absolute "scheme://authority/..." URL; user information is refused, so
// "https://good@evil" never passes for "good".
std::optional<UrlParts> split_url(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts{lower(url.substr(0, colon)), {}};
  std::string_view rest = url.substr(colon + 3);
  const auto end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (authority.front() == '[') return std::nullopt;  // no literal IPv6 host is in any scope
  const auto port = authority.find(':');
  std::string_view host = authority.substr(0, port);
  if (host.empty()) return std::nullopt;
  if (port != std::string_view::npos) {
    std::string_view digits = authority.substr(port + 1);
    if (!std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c) != 0; })) return std::nullopt;
  }
  for (unsigned char c : host) {
    if (c <= 0x20 || c == '%' || c >= 0x7f) return std::nullopt;
  }
  parts.host = lower(host);
  return parts;
}

}  // namespace

std::optional<std::string> check_plugin_command(std::string_view window, std::string_view command) {
  if (!command.starts_with("plugin:")) return std::nullopt;
  if (window == "main" && std::ranges::find(kMainPluginCommands, command) != kMainPluginCommands.end()) {
    return std::nullopt;
  }
  return std::string(command) + " not allowed on window " + std::string(window);
}

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::unexpected(std::string("bad escape in path"));
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::unexpected(std::string("bad escape in path"));
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::expected<std::filesystem::path, std::string> scoped_path(const Folders& folders, std::string_view path,
                                                              std::optional<std::string_view> base_dir, FsScope scope) {
  const std::string refused = "path not allowed: " + std::string(path);
  auto decoded = percent_decode(path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::unexpected(refused);
  std::filesystem::path named(*decoded);
  if (base_dir) {
    std::filesystem::path base;
    if (*base_dir == "document") {
      base = folders.documents;
    } else if (*base_dir == "home") {
      const char* home = std::getenv("HOME");
      if (home != nullptr) base = home;
    }
    if (base.empty() || !base.is_absolute()) return std::unexpected(refused);
    named = base / named;  // an absolute `named` replaces the base, and is checked the same way
  }
  if (!named.is_absolute() || folders.documents.empty()) return std::unexpected(refused);
  const std::filesystem::path resolved = canonical_path(named.lexically_normal());
  const std::filesystem::path root = canonical_path(folders.documents / "Zonte");
  if (!inside(resolved, root, scope == FsScope::zonte_tree_and_root)) return std::unexpected(refused);
  // A link still standing at the end points nowhere yet (a dangling link): where it would lead
  // cannot be checked, so it is refused.
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(resolved, error))) return std::unexpected(refused);
  return resolved;
}

std::optional<std::string> check_fetch_url(std::string_view url) {
  const std::string refused = "url not allowed: " + std::string(url);
  auto parts = split_url(url);
  if (!parts) return refused;
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http" && (parts->host == "localhost" || parts->host == "127.0.0.1")) return std::nullopt;
  return refused;
}

std::optional<std::string> check_open_url(std::string_view url) {
  const std::string scheme = lower(url.substr(0, url.find(':')));
  if (url.find(':') == std::string_view::npos) return "url not allowed: " + std::string(url);
  if (scheme == "mailto" || scheme == "tel") return std::nullopt;
  if ((scheme == "http" || scheme == "https") && split_url(url)) return std::nullopt;
  return "url not allowed: " + std::string(url);
}

}  // namespace zonte::capture
