#include "apps/capture/lib/plugins.h"

namespace zonte::capture {

std::vector<PluginRegistration> plugin_registrations() {
  return {
      {"clipboard-manager", "none"},
      {"fs", "none"},
      {"opener", "page script on"},
      {"http", "none"},
      {"store", "default"},
      {"updater", "default (from the configuration)"},
  };
}

}  // namespace zonte::capture
