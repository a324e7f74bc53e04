/*
 * Builds the detection tables and applies new settings to them. Nothing here takes a lock.
 */
#include "apps/capture/detect/state.h"

namespace zonte::detect {

DetectInner detect_state_new(DetectSettings settings) {
  DetectInner inner;
  inner.settings = std::move(settings);
  return inner;
}

void apply_detect_settings(DetectInner& inner, DetectSettings next) {
  // The old switches are read before the move overwrites them; only a change from off to on
  // re-arms.
  const bool was_enabled = inner.settings.enabled;
  const bool was_asking = inner.settings.ask_other_apps;
  inner.settings = std::move(next);
  const bool switched_on = (!was_enabled && inner.settings.enabled) || (!was_asking && inner.settings.ask_other_apps);
  if (!switched_on || !inner.settings.enabled) return;
  for (auto& [key, entry] : inner.tracked) {
    if (entry.prompt_state != kPromptAnswered) continue;
    // Other apps' entries stay answered while asking about them is off.
    if (entry.app_class == kOtherAppClass && !inner.settings.ask_other_apps) continue;
    entry.rearm = true;
    entry.prompt_state = 0;
  }
}

void exclude_pid(DetectInner& inner, std::uint32_t pid) { inner.excluded_pids.insert(pid); }

}  // namespace zonte::detect
