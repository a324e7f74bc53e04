#pragma once
// `DetectState`: the meeting-detection settings and the working tables a detection engine would
// use. This program has no engine: nothing fills the tables and "supported" stays false, but the
// settings act on the tables by the same rules an engine relies on.

#include "apps/capture/detect/settings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace zonte::detect {

// The app class of an app that is neither a meeting app nor a browser.
inline constexpr int kOtherAppClass = 2;
// The prompt state of an entry that was asked about and answered; re-arming sets it to 0.
inline constexpr int kPromptAnswered = 3;

struct TrackedEntry {
  int app_class = 0;
  int prompt_state = 0;
  bool rearm = false;
};

struct DetectInner {
  DetectSettings settings;
  std::optional<std::chrono::steady_clock::time_point> first_deadline;
  std::optional<std::chrono::steady_clock::time_point> second_deadline;
  std::set<std::uint32_t> excluded_pids;
  std::unordered_map<std::string, TrackedEntry> tracked;
  bool first_flag = false;
  bool second_flag = false;
};

struct PendingPrompt {
  std::optional<std::string> first;
  std::optional<std::string> second;
};

DetectInner detect_state_new(DetectSettings settings);

struct DetectState {
  std::mutex inner_mutex;
  DetectInner inner = detect_state_new({});
  std::mutex prompt_mutex;
  PendingPrompt prompt;
  std::atomic<bool> supported{false};
};

// Stores `next`; when it switches detection or asking other apps on, answered entries are
// re-armed (other apps' only when asking them is on), as long as detection is on.
void apply_detect_settings(DetectInner& inner, DetectSettings next);
void exclude_pid(DetectInner& inner, std::uint32_t pid);

}  // namespace zonte::detect
