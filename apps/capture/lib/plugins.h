#pragma once
// The shell's six plug-ins, registered in this order, and the plug-in commands the pages call:
// the version, the known folders, opening with the system, files below Documents/Zonte and web
// requests, each within the calling window's capabilities (capabilities.h). Every other plug-in
// command, and every one from a window other than "main", is refused.

#include "platform/core/app.h"
#include "platform/webview/command.h"

#include <functional>
#include <string>
#include <vector>

namespace zonte::capture {

struct PluginRegistration {
  std::string name;      // "clipboard-manager", "fs", "opener", "http", "store", "updater"
  std::string settings;  // what it is registered with
};

std::vector<PluginRegistration> plugin_registrations();

// Checked by the shell before any call runs: refuses plug-in commands outside the window's grants.
webview::CommandGate plugin_gate();

struct PluginOptions {
  std::string version;
};

// Runs one "plugin:" call (already past the gate). File and network work runs on the blocking
// pool; the answer comes from there.
std::function<void(const webview::Invocation&)> plugin_handler(App& app, PluginOptions options);

}  // namespace zonte::capture
