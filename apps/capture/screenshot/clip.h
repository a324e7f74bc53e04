#pragma once
// One region capture with the capture tool (maim --select): the user drags a rectangle, the
// tool writes it as a PNG into "screenshot-tmp", and the picture comes back as RGBA. The tool
// runs as our child: it is polled until it ends, killed on cancel or after the time limit, and
// its file is deleted whatever happened. Also the start-up clean-up of "screenshot-tmp".

#include "apps/capture/screenshot/slot.h"
#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zonte::screenshot {

inline constexpr std::string_view kScratchFolder = "screenshot-tmp";
// What the tool prints when the user pressed Escape or right-clicked.
inline constexpr std::string_view kToolCancelled = "Selection was cancelled";

struct CaptureTool {
  std::filesystem::path program;   // empty: not installed
  std::vector<std::string> args;   // the output file follows them
  std::chrono::milliseconds limit{std::chrono::seconds(120)};
  std::chrono::milliseconds poll{50};
};

// maim from PATH with its region selection; an empty program when it is not installed.
CaptureTool default_capture_tool();

// The first executable `name` in the PATH folders, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view name);

// How one run of the tool ended, before the picture is read.
enum class ToolEnd { wrote, cancelled, failed, timed_out, stopped };

// Runs the tool once and maps every ending to an outcome. `scratch` is the "screenshot-tmp"
// folder (made 0700 here when missing); the capture's file is created 0600 before the tool
// starts and is gone when this returns.
boost::asio::awaitable<ScreenshotOutcome> capture_screen_clip(App& app, const SlotGuard& guard, CaptureTool tool,
                                                              std::filesystem::path scratch);

// "screenshot-tmp" in the app-data folder, or nothing when that folder cannot be resolved.
std::optional<std::filesystem::path> scratch_folder(const App& app);

// Start-up: deletes every file directly inside "screenshot-tmp"; never creates the folder.
void clear_screenshot_tmp(App& app);
void remove_dir_files(const std::filesystem::path& folder);

}  // namespace zonte::screenshot
