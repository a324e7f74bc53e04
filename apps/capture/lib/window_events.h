#pragma once
// The window side of the shell's listeners in the windowed program: the close request and the
// destroy of the windows "main" and "panel", and bringing the main window back.

#include "platform/webview/webview_app.h"

#include <string>

namespace zonte::capture {

// Un-minimises, shows and focuses the window "main"; nothing when it is gone.
void restore_main_window(webview::WebviewApp& app);

// The close button (or a close request from the page or a driver). True keeps the window open:
// "main" stays only while something is busy; "panel" never closes on request.
bool on_close_requested(webview::WebviewApp& app, const std::string& label);

// When "main" is destroyed the panel goes with it (destroyed, so its refusal to close does not
// apply). Other windows: nothing.
void on_main_destroyed(webview::WebviewApp& app, const std::string& label);

}  // namespace zonte::capture
