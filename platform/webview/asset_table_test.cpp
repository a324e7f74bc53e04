/*
 * Checks asset lookup, media types, decompression and percent-decoding against small tables built
 * in memory. The fixture compresses plain text into entries, resolves a request through the real
 * lookup and unpacks the result, so a test can compare readable bodies instead of pointers. It
 * also turns a missing entry or a damaged stream into a marker text, which shows up in a failed
 * comparison.
 */
#include "platform/webview/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace zonte::webview {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the compressed length, to which the vector
  // is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Owns the compressed bodies the entries point into.
struct Fixture {
  // A deque leaves existing elements in place when it grows at the end, so the views in entries
  // stay valid. With a vector, short strings could move and leave their views dangling.
  std::deque<std::vector<unsigned char>> bodies;
  std::deque<std::string> paths;
  std::vector<AssetEntry> entries;
  void add(std::string path, std::string_view text) {
    bodies.push_back(compress(text));
    paths.push_back(std::move(path));
    entries.push_back({paths.back(), bodies.back()});
  }
  // The set gets a copy of the entries but still views this fixture's storage, so the fixture must
  // live longer.
  AssetSet set() const { return AssetSet(entries, {}); }
  std::string body_of(const AssetSet& s, std::string_view request) const {
    auto found = resolve_asset(s, request);
    if (!found) return "<none>";
    return brotli_decompress(found->entry->brotli).value_or("<damaged>");
  }
};

TEST(AssetTable, LookupFollowsTheFallbackOrder) {
  Fixture f;
  f.add("/index.html", "main");
  f.add("/panel.html", "panel");
  f.add("/docs/index.html", "docs");
  f.add("/assets/a b.js", "spaced");
  const AssetSet set = f.set();
  struct Case {
    std::string_view request, body;
    bool fell_back;
  };
  for (const Case& c : {
           // The flag separates an exact hit from a fallback: "/panel" reaches its page by adding
           // ".html", while an unknown script name ends at the index page and still gets a body.
           Case{"/", "main", false},
           Case{"", "main", false},
           Case{"/index.html", "main", false},
           Case{"/panel", "panel", true},
           Case{"/panel/", "panel", true},
           Case{"/panel.html", "panel", false},
           Case{"/docs", "docs", true},
           Case{"/assets/a%20b.js", "spaced", false},
           Case{"/assets/index-OLDHASH1.js", "main", true},
           Case{"/PANEL.html", "main", true},  // exact, case-sensitive
           Case{"/panel.html?x=1#top", "panel", false},
       }) {
    auto found = resolve_asset(set, c.request);
    ASSERT_TRUE(found) << c.request;
    EXPECT_EQ(f.body_of(set, c.request), c.body) << c.request;
    EXPECT_EQ(found->fell_back, c.fell_back) << c.request;
  }
}

TEST(AssetTable, WithoutIndexAnUnknownPathFindsNothing) {
  Fixture f;
  f.add("/panel.html", "panel");
  const AssetSet set = f.set();
  EXPECT_FALSE(resolve_asset(set, "/nothing-here.js"));
  // With no index entry even the root request finds nothing, since the last fallback is that same
  // page.
  EXPECT_FALSE(resolve_asset(set, "/"));
  EXPECT_EQ(f.body_of(set, "/panel"), "panel");
}

TEST(AssetTable, MimeTypesFitTheFiles) {
  struct Case {
    std::string_view path, mime;
  };
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/index-Cj5S0nM6.js", "text/javascript"},
                        Case{"/assets/pcm-worklet-CgtmNd5m.js", "text/javascript"},
                        Case{"/assets/styles-BfVhcvxD.css", "text/css"}, Case{"/assets/geist.woff2", "font/woff2"},
                        Case{"/assets/128x128-eUl0kX8q.png", "image/png"},
                        Case{"/assets/unknown.bin", "application/octet-stream"}}) {
    EXPECT_EQ(mime_type_for(c.path), c.mime) << c.path;
  }
}

TEST(AssetTable, BrotliRoundTripAndDamage) {
  std::string big;
  // The values run from 0 to 250 and repeat every 251 bytes. At 200000 bytes the text outgrows the
  // decoder's 64 KiB buffer, so unpacking takes several passes.
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 7919) % 251));
  auto packed = compress(big);
  EXPECT_EQ(brotli_decompress(packed).value(), big);
  EXPECT_EQ(brotli_decompress(compress("")).value(), "");

  auto truncated = packed;
  // Half a stream leaves the decoder asking for more input, which must be reported as a failure
  // rather than as a short body.
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated));
  auto trailing = compress("x");
  // The stream itself is complete here; only the extra byte after it makes the call fail.
  trailing.push_back(0x42);
  EXPECT_FALSE(brotli_decompress(trailing));
  const std::vector<unsigned char> garbage{0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  EXPECT_FALSE(brotli_decompress(garbage));
}

TEST(AssetTable, PercentDecodingKeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("a%2Fb%20c"), "a/b c");
  EXPECT_EQ(percent_decode("100%"), "100%");
  // "%zz" has no hex digits and "%4" is one character short, so both paths that keep the text are
  // covered.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace zonte::webview
