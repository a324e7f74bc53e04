#pragma once
// Process entry and start-up of zonte_capture.

#include "apps/capture/lib/dispatcher.h"
#include "apps/capture/lib/context_thread.h"
#include "apps/capture/shell/update_check.h"
#include "apps/capture/shell/update_install.h"
#include "platform/core/test_network.h"
#include "platform/webview/webview_app.h"

#include <functional>

namespace zonte::capture {

inline constexpr int fatal_exit_code = 101;
// The only command-line flag: lets WebKitWebDriver drive the windows (tests and tools only).
inline constexpr std::string_view automation_flag = "--automation";

struct RunOptions {
  ContextGenerator generator = make_context;
  // Extra commands and listeners of a test build; the program itself passes none.
  std::function<void(webview::WebviewApp&, Dispatcher&)> extend;
  // A last setup step of a test build; its error ends the start like any setup step's.
  std::function<std::expected<void, std::string>()> extra_setup_step;
  // Where a test build sends the program's own outgoing connections (AI, sign-in, storage).
  std::optional<TestNetwork> test_network;
  // Where a test build sends the pages' own web traffic (see WebTestNetwork).
  std::optional<webview::WebTestNetwork> web_test_network;
  // A test build's updates: changes to the updater's settings (the authority and public key it
  // trusts) and an install step of its own, made once the App exists.
  std::function<void(shell::UpdaterConfig&)> test_updater;
  std::function<shell::PackageInstaller(App&)> test_update_installer;
};

int run(int argc, char** argv, RunOptions options = {});

}  // namespace zonte::capture
