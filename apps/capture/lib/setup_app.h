#pragma once
// The setup hook: runs once on the UI thread after the window "main" exists. A failing step
// ends the start ("Failed to setup app: ..." and exit 101).

#include "apps/capture/lib/app_context.h"
#include "platform/webview/webview_app.h"

#include <expected>
#include <string>
#include <vector>

namespace zonte::capture {

struct AboutMetadata {
  std::string name;
  std::string version;
  std::string short_version;
  std::string comments;
};
AboutMetadata about_metadata(const PackageInfo& package);

// `steps_run`, when given, receives the name of each step as it runs.
std::expected<void, std::string> setup_app(webview::WebviewApp& app, const AppContext& context,
                                           std::vector<std::string>* steps_run = nullptr);

}  // namespace zonte::capture
