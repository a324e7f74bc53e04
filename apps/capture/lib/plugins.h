#pragma once
// The shell's six plug-ins, registered in this order. They are registrations only for now: the
// dispatcher's issue gives each its commands and scopes.

#include <string>
#include <vector>

namespace zonte::capture {

struct PluginRegistration {
  std::string name;      // "clipboard-manager", "fs", "opener", "http", "store", "updater"
  std::string settings;  // what it is registered with
};

std::vector<PluginRegistration> plugin_registrations();

}  // namespace zonte::capture
