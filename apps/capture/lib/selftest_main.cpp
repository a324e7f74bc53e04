// zonte_capture with the self-test commands, for the real-window tests. "--fail-context" makes
// the context constructor fail, "--fail-setup" a last setup step, so the test can watch exit code
// 101 and its line. "--test-network FILE" sends the program's own outgoing connections to the
// stand-ins the file names (see selftest_network.h); "--test-update FILE" sets up its updates
// (see selftest_update.h).
#include "apps/capture/lib/run.h"
#include "apps/capture/lib/selftest_commands.h"
#include "apps/capture/lib/selftest_network.h"
#include "apps/capture/lib/selftest_update.h"

#include <iostream>
#include <stdexcept>
#include <string_view>

int main(int argc, char** argv) {
  zonte::capture::RunOptions options;
  std::unique_ptr<zonte::capture::SelftestNetwork> network;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--test-network" && i + 1 < argc) {
      auto loaded = zonte::capture::load_selftest_network(argv[i + 1]);
      if (!loaded) {
        std::cerr << "test network: " << loaded.error() << std::endl;
        return zonte::capture::fatal_exit_code;
      }
      network = std::move(*loaded);
      options.test_network = network->network;
      options.web_test_network = network->web;
    }
    if (std::string_view(argv[i]) == "--test-update" && i + 1 < argc) {
      if (auto loaded = zonte::capture::load_selftest_update(argv[i + 1], options); !loaded) {
        std::cerr << "test update: " << loaded.error() << std::endl;
        return zonte::capture::fatal_exit_code;
      }
    }
    if (std::string_view(argv[i]) == "--fail-context") {
      options.generator = [](zonte::webview::AssetSet) -> zonte::capture::AppContext {
        throw std::runtime_error("forced failure of the test build");
      };
    }
    if (std::string_view(argv[i]) == "--fail-setup") {
      options.extra_setup_step = []() -> std::expected<void, std::string> {
        return std::unexpected("forced setup failure of the test build");
      };
    }
  }
  options.extend = zonte::capture::add_selftest_commands;
  return zonte::capture::run(argc, argv, options);
}
