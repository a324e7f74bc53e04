#pragma once
// The application context: the configuration built into the program, its package information
// and the embedded pages, assembled once at start on the context thread.

#include "platform/webview/asset_table.h"
#include "platform/webview/webview_app.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zonte::capture {

struct PackageInfo {
  std::string name;
  int major = 0, minor = 0, patch = 0;
  std::string version() const;  // "0.1.0"
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key block
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  PackageInfo package;
  std::vector<webview::WindowSpec> windows;  // the configured windows, created before the setup hook
  nlohmann::json security;                   // csp, capabilities (inline and by identifier) ...
  std::vector<nlohmann::json> capability_files;  // the repository's capability files, named by identifier
  UpdaterSettings updater;
  std::vector<std::string> external_programs;
  webview::AssetSet assets;
};

// Builds the context from the configuration compiled into the program; reads no file, variable
// or setting. A value that fails its check throws (the context thread turns that into exit 101).
AppContext generated_context(webview::AssetSet assets);

// The whole body of the context thread.
AppContext make_context(webview::AssetSet assets);

}  // namespace zonte::capture
