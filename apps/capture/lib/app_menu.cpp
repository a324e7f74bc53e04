/*
 * Builds the menu bar for the window "main" and places it above the page. Each item carries a
 * small action record with an id: the program's own items hand that id to the listener, the
 * editing items use it as a WebKit command, and the window items act on whichever window has the
 * focus. All records share one context owned by the bar, while each record belongs to the signal
 * connection of its item. GTK calls must stay on the thread that runs its main loop.
 */
#include "apps/capture/lib/app_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace zonte::capture {

namespace {

// Shared by all items and deleted with the menu bar. The app is only borrowed, so it must outlive
// the bar.
struct MenuContext {
  webview::WebviewApp* app;
  AboutMetadata about;
  MenuListener listener;
};

// One per item, owned by that item's signal connection; the menu pointer is borrowed from the bar.
struct ItemAction {
  MenuContext* menu;
  std::string id;
};

// GLib calls this when the connection goes away with its item. It deletes the record without
// touching the shared context, so it does not matter whether the bar's data or its items go first.
void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

// Takes ownership of the action. A null accel or a key of 0 gives an item without a shortcut. The
// text is read as a mnemonic label, so an underscore in it would mark the next letter instead of
// being shown.
GtkWidget* add_item(GtkWidget* submenu, const char* text, GtkAccelGroup* accel, guint key, GdkModifierType mods,
                    GCallback callback, ItemAction* action) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(text);
  if (accel != nullptr && key != 0) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect_data(item, "activate", callback, action, free_action, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(submenu), item);
  return item;
}

void add_separator(GtkWidget* submenu) { gtk_menu_shell_append(GTK_MENU_SHELL(submenu), gtk_separator_menu_item_new()); }

GtkWidget* add_submenu(GtkWidget* bar, const char* title, GtkAccelGroup* accel) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget* submenu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return submenu;
}

// The program's own items: only their ids reach the listener.
void on_plain_item(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (action->menu->listener) action->menu->listener(action->id);
}

// Shows the dialog without waiting for it, so the main loop keeps running while it is open.
void on_about(GtkMenuItem*, gpointer data) {
  auto* menu = static_cast<ItemAction*>(data)->menu;
  GtkWindow* parent = menu->app->window("main");
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, menu->about.name.c_str());
  // Gives, for example, "0.1.0 (v0.1.0)".
  const std::string version = menu->about.version + " (" + menu->about.short_version + ")";
  gtk_about_dialog_set_version(about, version.c_str());
  gtk_about_dialog_set_comments(about, menu->about.comments.c_str());
  gtk_about_dialog_set_logo_icon_name(about, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), ("About " + menu->about.name).c_str());
  // Without a main window the dialog still opens, only with no parent.
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Nothing else holds on to the dialog, so any response, closing it included, has to destroy it.
  // The handler receives the dialog as its first argument, which is all gtk_widget_destroy needs.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// The predefined items act on the window that has the focus.
GtkWindow* focused_window() {
  GList* list = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = list; it != nullptr; it = it->next) {
    if (gtk_window_is_active(GTK_WINDOW(it->data))) found = GTK_WINDOW(it->data);
  }
  // Frees only the list cells; the windows in it are not ours to release.
  g_list_free(list);
  return found;
}

// Finds the page by comparing the focused window with the window of each label. A focused window
// that no label names gives null, and the editing items then do nothing.
WebKitWebView* focused_view(webview::WebviewApp& app) {
  GtkWindow* active = focused_window();
  for (const std::string& label : app.window_labels()) {
    if (app.window(label) == active) return app.web_view(label);
  }
  return nullptr;
}

void on_editing(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (WebKitWebView* view = focused_view(*action->menu->app)) {
    // For editing items the id is the WebKit command name itself, so changing it changes what the
    // item does.
    webkit_web_view_execute_editing_command(view, action->id.c_str());
  }
}

void on_minimize(GtkMenuItem*, gpointer) {
  if (GtkWindow* window = focused_window()) gtk_window_iconify(window);
}

void on_close_window(GtkMenuItem*, gpointer) {
  // Asks for the close as the title bar's button would, so a delete-event handler can still refuse
  // it.
  if (GtkWindow* window = focused_window()) gtk_window_close(window);
}

}  // namespace

std::expected<void, std::string> set_app_menu(webview::WebviewApp& app, const AboutMetadata& about,
                                              MenuListener listener) {
  // Checked before anything is allocated, so a failure leaves the window as it was and needs no
  // clean-up.
  GtkWindow* main = app.window("main");
  WebKitWebView* view = app.web_view("main");
  if (main == nullptr || view == nullptr) return std::unexpected(std::string("no window main for the menu"));

  // Lives as long as the menu bar.
  auto* menu = new MenuContext{&app, about, std::move(listener)};
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(main, accel);
  GtkWidget* bar = gtk_menu_bar_new();
  // From here the bar owns the context and deletes it when it is finalized itself.
  g_object_set_data_full(G_OBJECT(bar), "zonte-menu", menu, [](gpointer data) { delete static_cast<MenuContext*>(data); });
  const auto ctrl = GDK_CONTROL_MASK;
  const auto none = GdkModifierType(0);
  // Each record made here must go to add_item, which ties its release to the item.
  auto act = [menu](std::string id) { return new ItemAction{menu, std::move(id)}; };

  GtkWidget* zonte = add_submenu(bar, "Zonte", accel);
  add_item(zonte, "About Zonte", nullptr, 0, none, G_CALLBACK(on_about), act("about"));
  add_separator(zonte);
  add_item(zonte, "Settings\xE2\x80\xA6", accel, GDK_KEY_comma, ctrl, G_CALLBACK(on_plain_item), act("settings"));
  add_separator(zonte);
  add_item(zonte, "Quit Zonte", accel, GDK_KEY_q, ctrl, G_CALLBACK(on_plain_item), act("quit"));

  GtkWidget* edit = add_submenu(bar, "Edit", accel);
  add_item(edit, "Undo", accel, GDK_KEY_z, ctrl, G_CALLBACK(on_editing), act(WEBKIT_EDITING_COMMAND_UNDO));
  add_item(edit, "Redo", accel, GDK_KEY_z, GdkModifierType(ctrl | GDK_SHIFT_MASK), G_CALLBACK(on_editing),
           act(WEBKIT_EDITING_COMMAND_REDO));
  add_separator(edit);
  add_item(edit, "Cut", accel, GDK_KEY_x, ctrl, G_CALLBACK(on_editing), act(WEBKIT_EDITING_COMMAND_CUT));
  add_item(edit, "Copy", accel, GDK_KEY_c, ctrl, G_CALLBACK(on_editing), act(WEBKIT_EDITING_COMMAND_COPY));
  add_item(edit, "Paste", accel, GDK_KEY_v, ctrl, G_CALLBACK(on_editing), act(WEBKIT_EDITING_COMMAND_PASTE));
  add_item(edit, "Select All", accel, GDK_KEY_a, ctrl, G_CALLBACK(on_editing), act(WEBKIT_EDITING_COMMAND_SELECT_ALL));

  GtkWidget* window = add_submenu(bar, "Window", accel);
  add_item(window, "Minimize", accel, GDK_KEY_m, ctrl, G_CALLBACK(on_minimize), act("minimize"));
  add_item(window, "Close Window", accel, GDK_KEY_w, ctrl, G_CALLBACK(on_close_window), act("close"));
  add_separator(window);
  // Uses the listener like "settings" and "quit", but has no shortcut.
  add_item(window, "Show Capture", nullptr, 0, none, G_CALLBACK(on_plain_item), act("show-main"));
  // The window and the menus hold their own references, so only the one from the creation is
  // dropped.
  g_object_unref(accel);

  // The page moves into a box below the menu bar.
  GtkWidget* page = GTK_WIDGET(view);
  // Removing the page drops the window's reference, which could be the last and would destroy the
  // page. This extra one carries it over until the box holds it.
  g_object_ref(page);
  // A GtkWindow holds a single child, so the page has to leave before the box can go in.
  gtk_container_remove(GTK_CONTAINER(main), page);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  // Only the page expands, so extra height goes to it and the bar keeps its own.
  gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
  g_object_unref(page);
  gtk_container_add(GTK_CONTAINER(main), box);
  gtk_widget_show_all(box);
  // Taken out of the window, the page lost the window's focus: keys would reach it only after a
  // click or a Tab into it.
  gtk_widget_grab_focus(page);
  // The page keeps its configured size: the window grows by the bar.
  int bar_height = 0;
  // Measured once the items exist and are shown. With a window height of 740 and a bar of 28, the
  // window becomes 768 high and the page keeps its 740.
  gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
  int width = 0;
  int height = 0;
  gtk_window_get_size(main, &width, &height);
  gtk_window_resize(main, width, height + bar_height);
  return {};
}

}  // namespace zonte::capture
