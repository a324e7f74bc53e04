#pragma once
// Part of a web view uncovered by a menu, a tooltip or another window must be painted again from
// what the view last showed, on an X11 desktop without a compositing manager as on one with.

#include <gtk/gtk.h>

namespace zonte::webview {

// From now on `view` (a WebKitWebView) paints a partial redraw from a whole-view paint.
void paint_uncovered_areas(GtkWidget* view);

}  // namespace zonte::webview
