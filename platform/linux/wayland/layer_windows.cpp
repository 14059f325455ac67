// Wayland lets no client place its windows or keep them above others. The
// windows that need it become layer-shell surfaces: an overlay covers its
// output on the overlay layer (above fullscreen windows) and holds the
// keyboard while shown, or Escape and Ctrl+C would go elsewhere; a pin sits
// on the top layer, at its place on its output.
#include <gtk-layer-shell/gtk-layer-shell.h>

#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

GdkMonitor* monitor_at(Point p, GdkRectangle& area) {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, int(p.x), int(p.y));
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (m) gdk_monitor_get_geometry(m, &area);
  return m;
}

}  // namespace

void make_layer_window(WindowRec& rec) {
  const WindowSpec& a = rec.attrs;
  if (!(a.backdrop || a.always_on_top) || !gtk_layer_is_supported()) return;
  GtkWindow* w = rec.window;
  gtk_layer_init_for_window(w);
  if (a.backdrop) {
    gtk_layer_set_namespace(w, "ostrel-overlay");
    gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM})
      gtk_layer_set_anchor(w, edge, TRUE);
    gtk_layer_set_exclusive_zone(w, -1);  // over panels too
    gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  } else {
    gtk_layer_set_namespace(w, "ostrel-pin");
    gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_TOP);
    gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  }
}

void place_layer_window(WindowRec& rec, Point p) {
  GdkRectangle area{};
  GdkMonitor* m = monitor_at(p, area);
  if (!m) return;
  // Each change commits the surface, which GTK does not expect of a shown
  // window: only what differs is set.
  if (gtk_layer_get_monitor(rec.window) != m) gtk_layer_set_monitor(rec.window, m);
  if (rec.attrs.backdrop) return;  // anchored to every edge: the whole output
  for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_TOP})
    if (!gtk_layer_get_anchor(rec.window, edge)) gtk_layer_set_anchor(rec.window, edge, TRUE);
  const int left = std::max(0, int(p.x) - area.x), top = std::max(0, int(p.y) - area.y);
  if (gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_LEFT) != left)
    gtk_layer_set_margin(rec.window, GTK_LAYER_SHELL_EDGE_LEFT, left);
  if (gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_TOP) != top)
    gtk_layer_set_margin(rec.window, GTK_LAYER_SHELL_EDGE_TOP, top);
}

void fullscreen_on_monitor(WindowRec& rec, Point p) {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, int(p.x), int(p.y));
  int index = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (gdk_display_get_monitor(d, i) == m) index = i;
  gtk_window_fullscreen_on_monitor(rec.window, gtk_window_get_screen(rec.window), index);
}

std::expected<FocusOutcome, std::string> wayland_focus_window(WindowRec& rec) {
  FocusOutcome out;
  out.fg_was_self = gtk_window_is_active(rec.window);
  // Layer surfaces get the keyboard by their mode; toplevels by the
  // compositor's focus policy, which a client can only ask.
  out.set_foreground_ok = true;
  if (!out.fg_was_self) gtk_window_present(rec.window);
  gtk_widget_grab_focus(GTK_WIDGET(rec.view));
  if (gtk_window_get_focus(rec.window) != GTK_WIDGET(rec.view))
    out.webview_error = "the webview did not take the focus";
  return out;
}

}  // namespace ostrel
