#pragma once
// Commands of the test build zonte_capture_selftest only (never in zonte_capture): they exercise
// the bridge's raw bodies, channels and back-end events from a real page.

#include "apps/capture/lib/dispatcher.h"
#include "platform/webview/webview_app.h"

namespace zonte::capture {

void add_selftest_commands(webview::WebviewApp& app, Dispatcher& table);

}  // namespace zonte::capture
