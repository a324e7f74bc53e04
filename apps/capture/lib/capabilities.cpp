#include "apps/capture/lib/capabilities.h"

#include "apps/capture/lib/access_list.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace zonte::capture {

namespace {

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
  if (find_grant(window, command)) return std::nullopt;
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

namespace {

// The path a page names, joined to its base folder; absolute, not yet normalised.
std::expected<std::filesystem::path, std::string> named_path(const Folders& folders, std::string_view path,
                                                             std::optional<std::string_view> base_dir) {
  const std::string refused = "path not allowed: " + std::string(path);
  // Taken as written: a "%" in a path is a "%" (only the raw-body header carries an encoded path,
  // and its reader decodes it once).
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(refused);
  std::filesystem::path named(path);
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
  return named;
}

std::filesystem::path without_trailing_separator(std::filesystem::path path) {
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

}  // namespace

std::expected<ScopedPath, std::string> scoped_target(const Folders& folders, std::string_view path,
                                                     std::optional<std::string_view> base_dir, FsScope scope) {
  auto named = named_path(folders, path, base_dir);
  if (!named) return std::unexpected(named.error());
  const std::filesystem::path normal = without_trailing_separator(named->lexically_normal());
  const std::filesystem::path root = without_trailing_separator((folders.documents / "Zonte").lexically_normal());
  // The tree as configured, or as the user's own links make it (a page may name either).
  for (const std::filesystem::path& candidate : {root, without_trailing_separator(canonical_path(root))}) {
    if (!inside(normal, candidate, true)) continue;
    if (normal == candidate && scope != FsScope::zonte_tree_and_root) break;
    std::filesystem::path relative = normal == candidate ? std::filesystem::path() : normal.lexically_relative(candidate);
    return ScopedPath{root, std::move(relative)};
  }
  return std::unexpected("path not allowed: " + std::string(path));
}

std::expected<std::filesystem::path, std::string> scoped_path(const Folders& folders, std::string_view path,
                                                              std::optional<std::string_view> base_dir, FsScope scope) {
  const std::string refused = "path not allowed: " + std::string(path);
  auto named = named_path(folders, path, base_dir);
  if (!named) return std::unexpected(named.error());
  const std::filesystem::path resolved = canonical_path(named->lexically_normal());
  const std::filesystem::path root = canonical_path(folders.documents / "Zonte");
  if (!inside(resolved, root, scope == FsScope::zonte_tree_and_root)) return std::unexpected(refused);
  // A link still standing at the end points nowhere yet (a dangling link): where it would lead
  // cannot be checked, so it is refused.
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(resolved, error))) return std::unexpected(refused);
  return resolved;
}

std::expected<ParsedUrl, std::string> parse_fetch_url(std::string_view url) {
  const std::string refused = "url not allowed: " + std::string(url);
  ParsedUrl parsed(curl_url());
  if (!parsed) return std::unexpected(refused);
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return std::unexpected(refused);
  // An authority must follow the scheme: "https:///x" is not read as a host named "x".
  const auto authority = text.find("://");
  if (authority == std::string::npos || text.find_first_of("/\\", authority + 3) == authority + 3) {
    return std::unexpected(refused);
  }
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::unexpected(refused);
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  // User information (name, password or login options) is never part of an allowed address: it is
  // how "http://127.0.0.1\\@elsewhere/" would reach another host.
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) return std::unexpected(refused);
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::unexpected(refused);
  const std::string scheme_lower = lower(*scheme);
  const std::string host_lower = lower(*host);
  if (host_lower.front() == '[') return std::unexpected(refused);  // no literal IPv6 host is in any scope
  if (scheme_lower == "https") return parsed;
  if (scheme_lower == "http" && (host_lower == "localhost" || host_lower == "127.0.0.1")) return parsed;
  return std::unexpected(refused);
}

std::optional<std::string> check_fetch_url(std::string_view url) {
  auto parsed = parse_fetch_url(url);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

// The one settings address a page may open: the desktop's privacy settings, offered beside a
// refused screen capture. GIO hands it to the desktop's handler of the "settings" scheme where one
// is registered; without one the opener reports the failure, which the page ignores.
constexpr std::string_view kPrivacySettingsUrl = "settings://privacy";

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One address: a plain local part, "@", a host name.
bool is_plain_address(std::string_view address) {
  const auto at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
  const std::string_view local = address.substr(0, at), host = address.substr(at + 1);
  return std::ranges::all_of(local, [](char c) { return is_ascii_alnum(c) || std::string_view("._+-").contains(c); }) &&
         std::ranges::all_of(host, [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-'; });
}

// A field's value as a link carries it: percent-encoded, so no space, "&", "#" or control byte.
bool is_encoded_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    return c > 0x20 && c < 0x7f && c != '&' && c != '#';
  });
}

// A mail link gives the mail program addresses, a subject and a body, nothing else: fields such as
// "attach=" would have it attach a file of the user's, "cc=" or "bcc=" send it elsewhere.
bool is_plain_mail_link(std::string_view rest) {
  const auto question = rest.find('?');
  const std::string_view to = rest.substr(0, question);
  for (std::size_t start = 0;;) {
    const auto comma = to.find(',', start);
    if (!is_plain_address(to.substr(start, comma - start))) return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (question == std::string_view::npos) return true;
  bool subject = false, body = false;
  std::string_view fields = rest.substr(question + 1);
  for (std::size_t start = 0;;) {
    const auto amp = fields.find('&', start);
    const std::string_view field = fields.substr(start, amp - start);
    const auto equals = field.find('=');
    if (equals == std::string_view::npos || !is_encoded_value(field.substr(equals + 1))) return false;
    const std::string key = lower(field.substr(0, equals));
    bool& seen = key == "subject" ? subject : body;
    if ((key != "subject" && key != "body") || seen) return false;
    seen = true;
    if (amp == std::string_view::npos) return true;
    start = amp + 1;
  }
}

// A telephone number and its visual separators; parameters (";") are not passed on.
bool is_plain_phone_number(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  return std::ranges::any_of(rest, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::ranges::all_of(rest, [](char c) { return (c >= '0' && c <= '9') || std::string_view("-.() ").contains(c); });
}

}  // namespace

std::optional<std::string> check_open_url(std::string_view url) {
  if (url == kPrivacySettingsUrl) return std::nullopt;
  const std::string scheme = lower(url.substr(0, url.find(':')));
  if (url.find(':') == std::string_view::npos) return "url not allowed: " + std::string(url);
  const std::string_view rest = url.substr(url.find(':') + 1);
  if (scheme == "mailto" && is_plain_mail_link(rest)) return std::nullopt;
  if (scheme == "tel" && is_plain_phone_number(rest)) return std::nullopt;
  if ((scheme == "http" || scheme == "https") && split_url(url)) return std::nullopt;
  return "url not allowed: " + std::string(url);
}

}  // namespace zonte::capture
