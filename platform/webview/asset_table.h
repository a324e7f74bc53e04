#pragma once
// The pages built into the program: each file kept Brotli-compressed, unpacked only when asked for.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zonte::webview {

struct AssetEntry {
  std::string_view path;                   // begins with "/", compared exactly
  std::span<const unsigned char> brotli;   // the file's bytes, Brotli-compressed
};

// One content-security source expression per script ("'sha256-...'"), in path order.
using ScriptDigests = std::vector<std::string_view>;

class AssetSet {
 public:
  AssetSet() = default;
  AssetSet(std::vector<AssetEntry> entries, ScriptDigests digests);

  const AssetEntry* find(std::string_view path) const;
  const std::vector<AssetEntry>& entries() const { return entries_; }
  const ScriptDigests& script_digests() const { return digests_; }

 private:
  std::vector<AssetEntry> entries_;  // sorted by path
  ScriptDigests digests_;
};

// Maps a request path to an entry: trailing "/" dropped, percent-escapes decoded, then the exact
// path, path + ".html", path + "/index.html", and last "/index.html". Empty when even that is missing.
struct ResolvedAsset {
  const AssetEntry* entry;
  bool fell_back;  // answered by a fallback step rather than the exact path
};
std::optional<ResolvedAsset> resolve_asset(const AssetSet& set, std::string_view request_path);

// Media type by extension; module scripts must be served as JavaScript or the webview refuses them.
std::string_view mime_type_for(std::string_view path);

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> compressed);

// Percent-decoding of a URL path; a malformed escape is kept literally.
std::string percent_decode(std::string_view text);

}  // namespace zonte::webview
