/*
 * Checks the built-in configuration as generated_context delivers it, then what start-up derives
 * from it or registers beside it. The expected values are written out literally, so a deliberate
 * change to the configuration, the managed states or the plugins has to be repeated here.
 */
#include "apps/capture/lib/app_context.h"

#include "apps/capture/lib/managed_states.h"
#include "apps/capture/lib/plugins.h"
#include "apps/capture/lib/setup_app.h"
#include "platform/core/fake_app.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace zonte::capture {
namespace {

// EVP_DecodeBlock turns every 4 characters into 3 bytes and counts padding as zero bytes, so the
// padding has to be cut off by hand. Text it cannot decode gives an empty string, which then fails
// the caller's check of the content.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // For "QQ==" the last other character is at index 1, so the padding is 4 - 1 - 1 = 2 and one of
  // the 3 decoded bytes remains.
  const auto padding = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(AppContext, CarriesTheBuiltInConfiguration) {
  const AppContext context = generated_context({});
  EXPECT_EQ(context.product_name, "Zonte");
  EXPECT_EQ(context.identifier, "com.quorvane.zonte.open");
  EXPECT_EQ(context.package.version(), "0.1.0");
  EXPECT_EQ(context.package.name, "zonte-capture");
  ASSERT_EQ(context.windows.size(), 1u);  // the panel is the setup hook's, "detect" is never shown
  const auto& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Zonte");
  EXPECT_EQ(main.width, 1180);
  EXPECT_EQ(main.height, 740);
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 640);
  EXPECT_TRUE(main.resizable);

  const auto& capabilities = context.security.at("capabilities");
  ASSERT_EQ(capabilities.size(), 3u);
  EXPECT_EQ(capabilities[0], "detect");
  EXPECT_EQ(capabilities[1], "panel");
  // The first two entries are names that must match a capability file; this one is written inline,
  // which is why only two files are expected below.
  EXPECT_EQ(capabilities[2].at("identifier"), "open-main");
  EXPECT_EQ(capabilities[2].at("permissions").size(), 16u);
  EXPECT_TRUE(context.security.at("csp").is_null());
  EXPECT_EQ(context.capability_files.size(), 2u);

  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context.updater.endpoints[0].ends_with("/releases/zonte/latest.json"));
  // 152 characters are 38 groups of four, so the block decodes to at most 114 bytes.
  ASSERT_EQ(context.updater.pubkey.size(), 152u);
  const std::string block = base64_decode(context.updater.pubkey);
  EXPECT_TRUE(block.starts_with("untrusted comment: ")) << block;
  // The comment line and the key line each end in a line feed.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 2);
  EXPECT_EQ(context.external_programs, std::vector<std::string>{"binaries/zonte-index"});
}

TEST(AppContext, AboutMetadataUsesTheVersion) {
  const auto about = about_metadata(generated_context({}).package);
  EXPECT_EQ(about.name, "Zonte");
  EXPECT_EQ(about.version, "0.1.0");
  EXPECT_EQ(about.short_version, "v0.1.0");
}

TEST(StartUp, ElevenStatesAndSixPluginsInOrder) {
  FakeApp app;
  // The comparison covers order as well as names, so moving a registration fails the test just as
  // adding or removing one does.
  const auto names = register_managed_states(app);
  EXPECT_EQ(names, (std::vector<std::string>{"SystemAudioState", "ShellState", "DetectState", "CalendarState",
                                             "LoginState", "AiState", "ConnectState", "StorageState",
                                             "ScreenshotState", "HotkeyState", "IndexState"}));
  std::vector<std::string> plugins;
  for (const auto& p : plugin_registrations()) plugins.push_back(p.name);
  EXPECT_EQ(plugins, (std::vector<std::string>{"clipboard-manager", "fs", "opener", "http", "store", "updater"}));
}

}  // namespace
}  // namespace zonte::capture
