#pragma once
// The page command screenshot_take: with the main window there and the capture slot won, one
// region capture with the windows aside; the answer is the picture or an outcome word.

#include "apps/capture/screenshot/clip.h"
#include "apps/capture/screenshot/slot.h"
#include "platform/core/app.h"

#include <boost/asio/awaitable.hpp>

namespace zonte::screenshot {

// How a capture is made: the tool and the wait before it (tests shorten both).
struct CaptureSetup {
  CaptureTool tool = default_capture_tool();
  std::chrono::milliseconds settle{200};
};

// Every problem is an outcome word; only a fault inside the capture leaves as an exception
// (after the windows are back and the slot is free), and the dispatcher answers it as a failure.
boost::asio::awaitable<ScreenshotAnswer> screenshot_take(App& app, ScreenshotOrigin origin, CaptureSetup setup = {});

}  // namespace zonte::screenshot
