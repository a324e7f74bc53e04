#pragma once
// The application menu of the window "main": "Zonte" (About, Settings…, Quit Zonte), "Edit"
// (undo, redo, cut, copy, paste, select all) and "Window" (minimize, close window, Show Capture).
// The three plain items go to the menu listener by id; the others act by themselves.

#include "apps/capture/lib/setup_app.h"
#include "platform/webview/webview_app.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zonte::capture {

using MenuListener = std::function<void(std::string_view id)>;

// Builds the menu and puts it above the page of the window "main". Fails when there is no such
// window.
std::expected<void, std::string> set_app_menu(webview::WebviewApp& app, const AboutMetadata& about,
                                              MenuListener listener);

}  // namespace zonte::capture
