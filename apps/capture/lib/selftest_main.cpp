// zonte_capture with the self-test commands, for the real-window tests. "--fail-context" makes
// the context constructor fail, "--fail-setup" a last setup step, so the test can watch exit code
// 101 and its line.
#include "apps/capture/lib/run.h"
#include "apps/capture/lib/selftest_commands.h"

#include <stdexcept>
#include <string_view>

int main(int argc, char** argv) {
  zonte::capture::RunOptions options;
  for (int i = 1; i < argc; ++i) {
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
