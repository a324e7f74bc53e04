#include "platform/webview/exposed_paint.h"

namespace zonte::webview {

namespace {

// WebKitGTK's GTK 3 view (2.50) paints a composited frame that it reads from memory (frames in
// shared memory, as without a GPU, and GPU buffers it maps, as on X11) upside down into a flipped
// space, and gives its clip rectangle in that flipped space too: a redraw of a part of the view
// fills the mirror image of that part, which the clip then throws away. A redraw of the whole view
// is its own mirror image, and every new frame redraws the whole view, so this shows only where
// X11 redraws a part: an expose when a menu, a tooltip or another window goes away from a desktop
// without a compositing manager, which left that part blank until the page drew a new frame. So a
// partial redraw gets the whole view painted into an image, of which it shows its part.
gboolean on_draw(GtkWidget* view, cairo_t* cr, gpointer) {
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (clip.x <= 0 && clip.y <= 0 && clip.x + clip.width >= width && clip.y + clip.height >= height) return FALSE;
  GdkWindow* window = gtk_widget_get_window(view);
  if (window == nullptr) return FALSE;
  const int scale = gtk_widget_get_scale_factor(view);
  cairo_surface_t* whole =
      gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, width * scale, height * scale, scale);
  if (cairo_surface_status(whole) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(whole);
    return FALSE;
  }
  cairo_t* whole_cr = cairo_create(whole);
  GTK_WIDGET_GET_CLASS(view)->draw(view, whole_cr);
  cairo_destroy(whole_cr);
  cairo_set_source_surface(cr, whole, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(whole);
  return TRUE;  // the view's own paint has run, on the image
}

}  // namespace

void paint_uncovered_areas(GtkWidget* view) { g_signal_connect(view, "draw", G_CALLBACK(on_draw), nullptr); }

}  // namespace zonte::webview
