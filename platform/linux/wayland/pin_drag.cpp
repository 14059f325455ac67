// A pin dragged by its body. No compositor moves a layer surface for its
// client, so the pin moves itself by its margins. The pointer's positions
// cannot say how far: they are relative to the surface, and the compositor
// moves the surface some time after a margin changes. Relative-pointer
// motion is the pointer's own movement, whatever moved under it.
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
  int left0, top0;          // the margins when the drag began
  double moved_x = 0, moved_y = 0;
  gulong release = 0, motion = 0;
};

void end_drag(PinDrag* d) {
  g_signal_handler_disconnect(d->view, d->release);
  g_signal_handler_disconnect(d->view, d->motion);
  zwp_relative_pointer_v1_destroy(d->pointer);
  delete d;
}

void on_relative_motion(void* data, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                        wl_fixed_t, wl_fixed_t) {
  auto* d = static_cast<PinDrag*>(data);
  d->moved_x += wl_fixed_to_double(dx);
  d->moved_y += wl_fixed_to_double(dy);
  const int left = std::max(0, d->left0 + int(std::lround(d->moved_x)));
  const int top = std::max(0, d->top0 + int(std::lround(d->moved_y)));
  if (gtk_layer_get_margin(d->window, GTK_LAYER_SHELL_EDGE_LEFT) != left)
    gtk_layer_set_margin(d->window, GTK_LAYER_SHELL_EDGE_LEFT, left);
  if (gtk_layer_get_margin(d->window, GTK_LAYER_SHELL_EDGE_TOP) != top)
    gtk_layer_set_margin(d->window, GTK_LAYER_SHELL_EDGE_TOP, top);
}

const zwp_relative_pointer_v1_listener kRelativeListener = {on_relative_motion};

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  end_drag(static_cast<PinDrag*>(data));
  return FALSE;
}

// A click let go before the drag began leaves no button held: no drag then.
gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  if (!(e->state & GDK_BUTTON1_MASK)) end_drag(static_cast<PinDrag*>(data));
  return FALSE;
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

}  // namespace

bool drag_layer_window(WindowRec& rec) {
  if (!gtk_layer_is_layer_window(rec.window)) return false;
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  wl_pointer* pointer = device ? gdk_wayland_device_get_wl_pointer(device) : nullptr;
  auto* manager = relative_pointer_manager(gdk_wayland_display_get_wl_display(display));
  if (!rec.view || !pointer || !manager) return true;  // the pin stays where it is
  auto* d = new PinDrag{GTK_WIDGET(rec.view), rec.window,
                        zwp_relative_pointer_manager_v1_get_relative_pointer(manager, pointer),
                        gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_LEFT),
                        gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_TOP)};
  zwp_relative_pointer_v1_add_listener(d->pointer, &kRelativeListener, d);
  // Before the webview's own handlers, which take the events.
  d->release = g_signal_connect(rec.view, "button-release-event", G_CALLBACK(on_release), d);
  d->motion = g_signal_connect(rec.view, "motion-notify-event", G_CALLBACK(on_motion), d);
  return true;
}

}  // namespace ostrel
