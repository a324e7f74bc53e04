/*
 * Checks the embedded asset table in two ways: against the dist folder on disk, and through the
 * path lookups a page request makes. The first test walks the folder, looks each file up in the
 * set, then compares the number of entries and the script digests, so a missing, stale or surplus
 * entry fails. The second pins which page a path resolves to.
 */
#include "apps/capture/lib/embedded_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zonte::webview {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds the quoted form a Content-Security-Policy uses for a script hash: the raw digest in
// base64 between 'sha256- and a closing quote.
std::string sha256_source(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // 32 digest bytes become 44 base64 characters plus the NUL that EVP_EncodeBlock appends, 45 in
  // all, so 64 is enough.
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// The table in the program against the folder it was built from.
TEST(EmbeddedAssets, EveryBuiltFileIsPresentAndUnpacksToItsBytes) {
  const fs::path dist = ZONTE_EMBEDDED_DIST_DIR;
  const AssetSet set = zonte_capture_embedded_assets();
  std::size_t files = 0;
  std::vector<std::string> digests;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    const AssetEntry* found = set.find(path);
    ASSERT_NE(found, nullptr) << path;
    const std::string bytes = read_file(entry.path());
    // Damaged data becomes a marker text, so the comparison fails with the path shown instead of
    // throwing on an empty value.
    EXPECT_EQ(brotli_decompress(found->brotli).value_or("<damaged>"), bytes) << path;
    EXPECT_NE(mime_type_for(path), "application/octet-stream") << path;
    if (path.ends_with(".js")) digests.push_back(sha256_source(bytes));
  }
  // Each file was found above, so equal counts rule out entries with no file behind them.
  EXPECT_EQ(set.entries().size(), files);
  // Directory iteration has no specified order, so both lists are sorted before they are compared.
  std::ranges::sort(digests);
  auto carried = std::vector<std::string>(set.script_digests().begin(), set.script_digests().end());
  std::ranges::sort(carried);
  EXPECT_EQ(carried, digests);
}

TEST(EmbeddedAssets, ThePagesAndTheirFallbacks) {
  const AssetSet set = zonte_capture_embedded_assets();
  for (const char* page : {"/index.html", "/panel.html", "/detect.html"}) {
    EXPECT_NE(set.find(page), nullptr) << page;
  }
  EXPECT_EQ(resolve_asset(set, "/")->entry->path, "/index.html");
  EXPECT_EQ(resolve_asset(set, "/panel")->entry->path, "/panel.html");
  // A script name that is not in the set still resolves, to the index page.
  EXPECT_EQ(resolve_asset(set, "/assets/index-00000000.js")->entry->path, "/index.html");
  // Every page's module scripts must be served as JavaScript or the webview refuses them.
  for (const AssetEntry& e : set.entries()) {
    if (e.path.ends_with(".js")) {
      EXPECT_EQ(mime_type_for(e.path), "text/javascript") << e.path;
    }
  }
}

}  // namespace
}  // namespace zonte::webview
