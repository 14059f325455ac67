// A pin dragged by its body. No compositor moves a layer surface for its
// client, so the pin moves itself by its margins. The pointer's positions
// cannot say how far: they are relative to the surface, and the compositor
// moves the surface some time after a margin changes. Relative-pointer
// motion is the pointer's own movement, whatever moved under it.
//
// The press, the motion and the release are read on a pointer of our own,
// in the order the compositor sent them. GTK hands a press or a release on
// some time after reading it, and under load the motion after it has been
// read by then too: judged by GTK's events, a quick drag began late and a
// release was heard after the motion that followed it, which moved the pin
// on past where it was let go. The page asks for the drag later still, so
// what moved since the press is kept until it does, even once the button
// is up.
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/linux/wayland/wayland_desktop.h"
#include "relative-pointer-unstable-v1-client.h"

namespace ostrel {

namespace {

constexpr uint32_t kLeftButton = 0x110;  // BTN_LEFT

// The seat's pointer as this program sees it (one seat: GTK's).
struct Pointer {
  wl_pointer* pointer = nullptr;
  zwp_relative_pointer_v1* relative = nullptr;
  wl_surface* over = nullptr;       // under the pointer
  wl_surface* pressed = nullptr;    // where the left button last went down
  bool held = false;                // and it is still down
  double moved_x = 0, moved_y = 0;  // since that press, while held
  GtkWindow* dragged = nullptr;     // the pin its page began to drag by it
  int left0 = 0, top0 = 0;          // that pin's margins then
};
Pointer g_pointer;

void move_by_what_moved(const Pointer& p) {
  const int left = std::max(0, p.left0 + int(std::lround(p.moved_x)));
  const int top = std::max(0, p.top0 + int(std::lround(p.moved_y)));
  if (gtk_layer_get_margin(p.dragged, GTK_LAYER_SHELL_EDGE_LEFT) != left)
    gtk_layer_set_margin(p.dragged, GTK_LAYER_SHELL_EDGE_LEFT, left);
  if (gtk_layer_get_margin(p.dragged, GTK_LAYER_SHELL_EDGE_TOP) != top)
    gtk_layer_set_margin(p.dragged, GTK_LAYER_SHELL_EDGE_TOP, top);
}

void on_enter(void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t, wl_fixed_t) {
  g_pointer.over = surface;
}

// The compositor takes the pointer elsewhere only once no button is down,
// or when it ends the press itself (the release then goes nowhere).
void on_leave(void*, wl_pointer*, uint32_t, wl_surface*) {
  g_pointer.over = nullptr;
  g_pointer.held = false;
}

void on_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  if (button != kLeftButton) return;
  Pointer& p = g_pointer;
  p.held = state == WL_POINTER_BUTTON_STATE_PRESSED;
  if (!p.held) return;
  p.pressed = p.over;
  p.moved_x = p.moved_y = 0;
  p.dragged = nullptr;
}

void on_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void on_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, uint32_t) {}
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void on_axis_step(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener kPointerListener = {on_enter, on_leave,       on_motion,    on_button,    on_axis,
                                              on_frame, on_axis_source, on_axis_stop, on_axis_step, on_axis_step};

void on_relative_motion(void*, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy, wl_fixed_t,
                        wl_fixed_t) {
  Pointer& p = g_pointer;
  if (!p.held) return;
  p.moved_x += wl_fixed_to_double(dx);
  p.moved_y += wl_fixed_to_double(dy);
  if (p.dragged) move_by_what_moved(p);
}

const zwp_relative_pointer_v1_listener kRelativeListener = {on_relative_motion};

void on_capabilities(void*, wl_seat*, uint32_t);
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {on_capabilities, on_seat_name};

struct Globals {
  zwp_relative_pointer_manager_v1* manager = nullptr;
  wl_seat* seat = nullptr;  // the first, as GTK's default seat is
};

void on_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (!std::strcmp(iface, zwp_relative_pointer_manager_v1_interface.name)) {
    g->manager = static_cast<zwp_relative_pointer_manager_v1*>(
        wl_registry_bind(reg, name, &zwp_relative_pointer_manager_v1_interface, 1));
  } else if (!std::strcmp(iface, wl_seat_interface.name) && !g->seat) {
    g->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, std::min(version, 5u)));
    // Its capabilities, and our pointer's events, are read on GTK's queue,
    // in order with GTK's own.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(g->seat), nullptr);
    wl_seat_add_listener(g->seat, &kSeatListener, nullptr);
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// The compositor's relative-pointer manager and the seat on GTK's own
// connection, looked up once on a queue of their own (GTK's events stay
// where GTK reads them).
const Globals& globals() {
  static Globals g;
  static bool looked = false;
  if (looked) return g;
  looked = true;
  wl_display* display = gdk_wayland_display_get_wl_display(gdk_display_get_default());
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip_queue(display, queue);
  wl_registry_destroy(registry);
  // What the manager makes is read on GTK's queue.
  if (g.manager) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(g.manager), nullptr);
  wl_event_queue_destroy(queue);
  return g;
}

// Our pointer, while the seat has one (a seat without may not be asked for
// one): made when the seat says it has, before any press GTK could hand on.
void on_capabilities(void*, wl_seat* seat, uint32_t caps) {
  Pointer& p = g_pointer;
  const bool has = caps & WL_SEAT_CAPABILITY_POINTER;
  if (has == (p.pointer != nullptr)) return;
  if (p.pointer) {
    zwp_relative_pointer_v1_destroy(p.relative);
    if (wl_pointer_get_version(p.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
      wl_pointer_release(p.pointer);
    else
      wl_pointer_destroy(p.pointer);
    p = Pointer{};
    return;
  }
  auto* manager = globals().manager;
  if (!manager) return;
  p.pointer = wl_seat_get_pointer(seat);
  wl_pointer_add_listener(p.pointer, &kPointerListener, nullptr);
  p.relative = zwp_relative_pointer_manager_v1_get_relative_pointer(manager, p.pointer);
  zwp_relative_pointer_v1_add_listener(p.relative, &kRelativeListener, nullptr);
}

void on_window_destroyed(GtkWidget* window, gpointer) {
  if (g_pointer.dragged == GTK_WINDOW(window)) g_pointer.dragged = nullptr;
}

wl_surface* surface_of(GtkWindow* window) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  return w ? gdk_wayland_window_get_wl_surface(w) : nullptr;
}

}  // namespace

void remember_presses(WindowRec& rec) {
  if (!gtk_layer_is_layer_window(rec.window)) return;
  globals();
  g_signal_connect(rec.window, "destroy", G_CALLBACK(on_window_destroyed), nullptr);
}

bool drag_layer_window(WindowRec& rec) {
  if (!gtk_layer_is_layer_window(rec.window)) return false;
  // The last press was elsewhere, or its drag is under way: the pin stays.
  Pointer& p = g_pointer;
  wl_surface* surface = surface_of(rec.window);
  if (!surface || p.pressed != surface || p.dragged) return true;
  p.dragged = rec.window;
  p.left0 = gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_LEFT);
  p.top0 = gtk_layer_get_margin(rec.window, GTK_LAYER_SHELL_EDGE_TOP);
  move_by_what_moved(p);
  return true;
}

}  // namespace ostrel
