// Bringing a window forward on X11: the EWMH activation message with the X
// server's time, then the input focus.
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11.h"

namespace ostrel {

namespace {

Window active_window(Display* d) {
  Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom type;
  int format;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  Window w = 0;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &type, &format, &n,
                         &left, &data) == Success && data && n == 1 && format == 32)
    w = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return w;
}

}  // namespace

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

uint32_t user_time(GdkWindow* gw) {
  if (GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return gtk_get_current_event_time();
}

std::expected<FocusOutcome, std::string> x11_focus_window(WindowRec& rec) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(rec.window));
  Display* d = GDK_WINDOW_XDISPLAY(gw);
  GdkDisplay* gd = gdk_window_get_display(gw);
  Window self = GDK_WINDOW_XID(gw);
  FocusOutcome out;
  Window fg = active_window(d);
  out.fg_was_self = fg == self;
  out.set_foreground_ok = true;
  guint32 now = gdk_x11_get_server_time(gw);
  if (!out.fg_was_self) {
    gdk_x11_display_error_trap_push(gd);
    XRaiseWindow(d, self);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = self;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // source: an application
    ev.xclient.data.l[1] = now;
    ev.xclient.data.l[2] = long(fg);
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    out.set_foreground_ok = gdk_x11_display_error_trap_pop(gd) == 0;
  }
  // Only a viewable window may take the input focus; a refusal is not fatal.
  gdk_x11_display_error_trap_push(gd);
  XSetInputFocus(d, self, RevertToParent, now);
  gdk_x11_display_error_trap_pop_ignored(gd);
  gtk_widget_grab_focus(GTK_WIDGET(rec.view));
  if (gtk_window_get_focus(rec.window) != GTK_WIDGET(rec.view))
    out.webview_error = "the webview did not take the focus";
  return out;
}

void install_x11_facilities(LinuxDesktop& d) {
  auto screens = std::make_unique<X11Screens>();
  d.windows.server_frames = screens.get();
  d.screens = std::move(screens);
  auto clipboard = std::make_unique<LinuxClipboard>(d.program);
  d.at_exit = [c = clipboard.get()] { c->store_at_exit(); };
  d.clipboard = std::move(clipboard);
  d.hotkeys = std::make_unique<X11Hotkeys>();
  d.windows.between_cycles = release_upload_pools;
}

}  // namespace ostrel
