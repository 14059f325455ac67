// A pin dragged by its body. No compositor moves a layer surface for its
// client, so the pin moves itself by its margins. The pointer's positions
// cannot say how far: they are relative to the surface, and the compositor
// moves the surface some time after a margin changes. Relative-pointer
// motion is the pointer's own movement, whatever moved under it. It is
// followed from the press on: the page asks for the drag some time later,
// and a quick drag is well under way by then. What moved before the
// compositor began sending relative motion is what the pointer's position
// says once it has (the surface has not moved yet).
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/linux/wayland/wayland_desktop.h"
#include "relative-pointer-unstable-v1-client.h"

namespace ostrel {

namespace {

struct PinDrag {
  GtkWidget* view;
  GtkWindow* window;
  zwp_relative_pointer_v1* pointer;
  wl_callback* caught_up;           // until relative motion is sure to come
  double press_x = 0, press_y = 0;  // in the view's window
  int left0 = 0, top0 = 0;          // the margins when the page began the drag
  double moved_x = 0, moved_y = 0;  // since the press
  bool begun = false;
};
constexpr char kPinDrag[] = "ostrel-pin-drag";

void move_by_what_moved(PinDrag* d) {
  const int left = std::max(0, d->left0 + int(std::lround(d->moved_x)));
  const int top = std::max(0, d->top0 + int(std::lround(d->moved_y)));
  if (gtk_layer_get_margin(d->window, GTK_LAYER_SHELL_EDGE_LEFT) != left)
    gtk_layer_set_margin(d->window, GTK_LAYER_SHELL_EDGE_LEFT, left);
  if (gtk_layer_get_margin(d->window, GTK_LAYER_SHELL_EDGE_TOP) != top)
    gtk_layer_set_margin(d->window, GTK_LAYER_SHELL_EDGE_TOP, top);
}

void on_relative_motion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                        wl_fixed_t, wl_fixed_t) {
  auto* d = static_cast<PinDrag*>(data);
  d->moved_x += wl_fixed_to_double(dx);
  d->moved_y += wl_fixed_to_double(dy);
  if (d->begun) move_by_what_moved(d);
}

const zwp_relative_pointer_v1_listener kRelativeListener = {on_relative_motion};

bool pointer_in(GtkWidget* view, double& x, double& y) {
  GdkWindow* w = gtk_widget_get_window(view);
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  if (!w || !device) return false;
  gdk_window_get_device_position_double(w, device, &x, &y, nullptr);
  return true;
}

// Every motion sent before the relative pointer existed has been read now.
void on_caught_up(void* data, wl_callback* cb, uint32_t) {
  auto* d = static_cast<PinDrag*>(data);
  wl_callback_destroy(cb);
  d->caught_up = nullptr;
  double x = 0, y = 0;
  if (d->begun || !pointer_in(d->view, x, y)) return;
  d->moved_x += x - d->press_x;
  d->moved_y += y - d->press_y;
}

const wl_callback_listener kCaughtUpListener = {on_caught_up};

void drop_drag(gpointer data) {
  auto* d = static_cast<PinDrag*>(data);
  if (d->caught_up) wl_callback_destroy(d->caught_up);
  zwp_relative_pointer_v1_destroy(d->pointer);
  delete d;
}

void on_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
  if (!std::strcmp(iface, zwp_relative_pointer_manager_v1_interface.name))
    *static_cast<zwp_relative_pointer_manager_v1**>(data) = static_cast<zwp_relative_pointer_manager_v1*>(
        wl_registry_bind(reg, name, &zwp_relative_pointer_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// The compositor's relative-pointer manager on GTK's own connection, looked
// up once on a queue of its own (GTK's events stay where GTK reads them).
zwp_relative_pointer_manager_v1* relative_pointer_manager(wl_display* display) {
  static zwp_relative_pointer_manager_v1* manager = nullptr;
  static bool looked = false;
  if (looked) return manager;
  looked = true;
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(registry, &kRegistryListener, &manager);
  wl_display_roundtrip_queue(display, queue);
  wl_registry_destroy(registry);
  // What the manager makes is read on GTK's queue.
  if (manager) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), nullptr);
  wl_event_queue_destroy(queue);
  return manager;
}

// Button 1 down on a pin: its motion is followed until the button is let
// go, and moves the pin once the page has begun the drag.
gboolean on_button(GtkWidget* view, GdkEventButton* e, gpointer) {
  if (e->button != 1) return FALSE;
  g_object_set_data(G_OBJECT(view), kPinDrag, nullptr);  // the last press's, if any
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  wl_pointer* pointer = device ? gdk_wayland_device_get_wl_pointer(device) : nullptr;
  wl_display* wl = gdk_wayland_display_get_wl_display(display);
  auto* manager = relative_pointer_manager(wl);
  auto* window = GTK_WINDOW(gtk_widget_get_toplevel(view));
  // Where the press was: the pointer's position may be past it already, GTK
  // having read the motion after it before handing the press over.
  double x = e->x, y = e->y;
  if (e->window != gtk_widget_get_window(view) && !pointer_in(view, x, y)) return FALSE;
  if (!pointer || !manager || !window) return FALSE;
  auto* d = new PinDrag{view, window, zwp_relative_pointer_manager_v1_get_relative_pointer(manager, pointer),
                        wl_display_sync(wl), x, y};
  zwp_relative_pointer_v1_add_listener(d->pointer, &kRelativeListener, d);
  wl_callback_add_listener(d->caught_up, &kCaughtUpListener, d);
  g_object_set_data_full(G_OBJECT(view), kPinDrag, d, drop_drag);
  return FALSE;
}

// A release that went elsewhere: no button held any more.
gboolean on_motion(GtkWidget* view, GdkEventMotion* e, gpointer) {
  if (!(e->state & GDK_BUTTON1_MASK) && g_object_get_data(G_OBJECT(view), kPinDrag))
    g_object_set_data(G_OBJECT(view), kPinDrag, nullptr);
  return FALSE;
}

}  // namespace

void remember_presses(WindowRec& rec) {
  if (!rec.view || !gtk_layer_is_layer_window(rec.window)) return;
  // Before the webview's own handlers, which take the events.
  for (const char* signal : {"button-press-event", "button-release-event"})
    g_signal_connect(rec.view, signal, G_CALLBACK(on_button), nullptr);
  g_signal_connect(rec.view, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
}

bool drag_layer_window(WindowRec& rec) {
  if (!gtk_layer_is_layer_window(rec.window)) return false;
  // No press followed (the button let go already, or no relative pointer):
  // the pin stays where it is.
  auto* d = rec.view ? static_cast<PinDrag*>(g_object_get_data(G_OBJECT(rec.view), kPinDrag)) : nullptr;
  if (!d || d->begun) return true;
  d->begun = true;
  d->left0 = gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_LEFT);
  d->top0 = gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_TOP);
  move_by_what_moved(d);
  return true;
}

}  // namespace ostrel
