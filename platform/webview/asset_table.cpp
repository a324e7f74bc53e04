/*
 * Answers page requests from a sorted table of compressed files. A request path is cut, decoded
 * and looked up by binary search, with fallbacks when the exact name is missing; the entry found
 * still holds Brotli data, which the caller unpacks separately. Entries only view their paths and
 * bytes, so that storage must outlive the set and every entry pointer taken from it.
 */
#include "platform/webview/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace zonte::webview {

AssetSet::AssetSet(std::vector<AssetEntry> entries, ScriptDigests digests)
    : entries_(std::move(entries)), digests_(std::move(digests)) {
  // The binary search in find relies on this order; entries_ must not change afterwards.
  std::ranges::sort(entries_, {}, &AssetEntry::path);
}

const AssetEntry* AssetSet::find(std::string_view path) const {
  auto it = std::ranges::lower_bound(entries_, path, {}, &AssetEntry::path);
  // lower_bound yields the first path not less than the wanted one, so equality still has to be
  // checked.
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign; "100%" has none and keeps its sign.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, which is "/".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<ResolvedAsset> resolve_asset(const AssetSet& set, std::string_view request_path) {
  std::string_view raw = request_path;
  // Cutting and trimming come before decoding, so an escaped "?" or "#" stays part of the file
  // name.
  if (auto q = raw.find_first_of("?#"); q != std::string_view::npos) raw = raw.substr(0, q);
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.starts_with('/')) path.erase(0, 1);
  // Both "/" and "" end up here and count as exact matches of the index page, not as fallbacks.
  if (path.empty()) path = "index.html";
  const std::string key = "/" + path;

  if (const AssetEntry* e = set.find(key)) return ResolvedAsset{e, false};
  if (const AssetEntry* e = set.find(key + ".html")) return ResolvedAsset{e, true};
  if (const AssetEntry* e = set.find(key + "/index.html")) return ResolvedAsset{e, true};
  if (const AssetEntry* e = set.find("/index.html")) return ResolvedAsset{e, true};
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr std::array kinds{
      Kind{".html", "text/html"},         Kind{".js", "text/javascript"},
      Kind{".mjs", "text/javascript"},    Kind{".css", "text/css"},
      Kind{".woff2", "font/woff2"},       Kind{".woff", "font/woff"},
      Kind{".png", "image/png"},          Kind{".svg", "image/svg+xml"},
      Kind{".json", "application/json"},  Kind{".wasm", "application/wasm"},
      Kind{".ico", "image/x-icon"},       Kind{".txt", "text/plain"},
      Kind{".map", "application/json"},   Kind{".jpg", "image/jpeg"},
  };
  for (const Kind& k : kinds) {
    if (path.ends_with(k.ext)) return k.mime;
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::unexpected("brotli: out of memory");
  std::string out;
  std::size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  std::array<uint8_t, 64 * 1024> buffer{};
  // This starting value only lets the loop begin. Each pass empties up to 64 KiB of output, and
  // the loop goes on while the decoder has more to give.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // Success alone is not enough: input left over after the end of the stream also counts as
  // damage.
  const bool done = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  // The error code is read from the decoder state, so the text must be built before the state is
  // destroyed.
  std::string error = done ? std::string{} : std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  BrotliDecoderDestroyInstance(state);
  if (!done) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("brotli: truncated stream");
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("brotli: trailing bytes after the stream");
    return std::unexpected(error);
  }
  return out;
}

}  // namespace zonte::webview
