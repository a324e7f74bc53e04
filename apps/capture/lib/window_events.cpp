/*
 * Looks a window up by its label at each call instead of keeping a GtkWindow pointer, so restoring
 * or destroying one that is gone does nothing, and leaves the close decision for "main" to the
 * shell's quit code.
 */
#include "apps/capture/lib/window_events.h"

#include "apps/capture/shell/quit_events.h"

#include <gtk/gtk.h>

namespace zonte::capture {

void restore_main_window(webview::WebviewApp& app) {
  GtkWindow* main = app.window("main");
  if (main == nullptr) return;
  gtk_window_deiconify(main);
  gtk_widget_show(GTK_WIDGET(main));
  gtk_window_present(main);
}

bool on_close_requested(webview::WebviewApp& app, const std::string& label) {
  if (label == "main") return shell::on_main_close_requested(app);
  return label == "panel";
}

void on_main_destroyed(webview::WebviewApp& app, const std::string& label) {
  if (label != "main") return;
  if (GtkWindow* panel = app.window("panel")) gtk_widget_destroy(GTK_WIDGET(panel));
}

}  // namespace zonte::capture
