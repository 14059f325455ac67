// Webview windows: a GtkWindow holding one WebKitWebView per label.
#include <unistd.h>


#include <algorithm>
#include <cmath>

#include "core/common/trace.h"
#include <gtk-layer-shell/gtk-layer-shell.h>

#include "platform/linux/linux_desktop.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/x11/x11_desktop.h"

namespace ostrel {

namespace {

// A number from a page may be anything (1e308, NaN, 1e9): sizes are clamped
// to the largest monitor and positions to X11's 16 bits before GTK sees them.
double largest_monitor_side(bool width) {
  GdkDisplay* d = gdk_display_get_default();
  int best = 0;
  for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    best = std::max(best, width ? g.width : g.height);
  }
  return best > 0 ? best : 32767;
}
int side_px(double v, bool width) {
  return std::isfinite(v) ? int(std::clamp(v, 1.0, largest_monitor_side(width))) : 1;
}
int coord_px(double v) { return std::isfinite(v) ? int(std::clamp(v, -32768.0, 32767.0)) : 0; }

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* ws = static_cast<LinuxWindows*>(data);
  WindowRec* rec = ws->find(GTK_WINDOW(widget));
  if (rec && rec->close_hook) return rec->close_hook() ? TRUE : FALSE;
  return FALSE;  // let GTK destroy it
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* ws = static_cast<LinuxWindows*>(data);
  auto it = std::find_if(ws->windows.begin(), ws->windows.end(),
                         [&](auto& r) { return GTK_WIDGET(r->window) == widget; });
  if (it == ws->windows.end()) return;
  const bool warm = !ws->warm_spec.page.empty() && (*it)->attrs.page == ws->warm_spec.page;
  ws->windows.erase(it);
  if (warm) ws->schedule_spares(700);
  // As a webview shell does: the last window gone ends the program.
  if (ws->windows.empty()) ws->program.exit(0);
}

// GTK centres the client area; once the frame is known, centre the frame.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* ws = static_cast<LinuxWindows*>(data);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), data);
  if (WindowRec* r = ws->find(GTK_WINDOW(widget))) (void)ws->center(r->label);
  return FALSE;
}

// A window asked to be focused takes the keys once it is on the screen: the
// window manager may not give them to a new window while another of ours
// (an overlay that is about to close) holds them.
gboolean on_first_map_focus(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* ws = static_cast<LinuxWindows*>(data);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map_focus), data);
  if (WindowRec* r = ws->find(GTK_WINDOW(widget))) (void)ws->focus(r->label);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  if (rec->pending_size && e->width == int(rec->pending_size->width) && e->height == int(rec->pending_size->height))
    rec->pending_size.reset();
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  unsigned off = 0;
  if (!rec->attrs.maximizable) off |= GDK_FUNC_MAXIMIZE;
  if (!rec->attrs.minimizable) off |= GDK_FUNC_MINIMIZE;
  if (!rec->attrs.closable) off |= GDK_FUNC_CLOSE;
  if (off) gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(GDK_FUNC_ALL | off));
}

}  // namespace

void move_window(WindowRec& rec, Point p) {
  if (!on_x11() && gtk_layer_is_layer_window(rec.window)) place_layer_window(rec, p);
  else if (!on_x11() && rec.attrs.backdrop) fullscreen_on_monitor(rec, p);  // no layer shell (GNOME, weston)
  else gtk_window_move(rec.window, coord_px(p.x), coord_px(p.y));
}

std::string no_window(const std::string& label) { return "window with label `" + label + "` not found"; }

WindowRec* LinuxWindows::find(const std::string& label) {
  for (auto& r : windows)
    if (r->label == label) return r.get();
  return nullptr;
}

WindowRec* LinuxWindows::find(GtkWindow* w) {
  for (auto& r : windows)
    if (r->window == w) return r.get();
  return nullptr;
}

std::unique_ptr<WindowRec> LinuxWindows::build(const WindowSpec& attrs, bool parked) {
  auto rec = std::make_unique<WindowRec>();
  rec->label = attrs.label;
  rec->attrs = attrs;
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  rec->window = w;
  gtk_window_set_title(w, attrs.title.c_str());
  gtk_window_set_default_size(w, side_px(attrs.size.width, true), side_px(attrs.size.height, false));
  gtk_window_set_resizable(w, attrs.resizable);
  gtk_window_set_decorated(w, attrs.decorations);
  gtk_window_set_deletable(w, attrs.closable);
  gtk_window_set_keep_above(w, attrs.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, attrs.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, attrs.skip_taskbar);
  // attrs.shadow: X11 window managers draw (or not) the frame's shadow
  // themselves; there is nothing for the client to switch.
  if (icon) gtk_window_set_icon(w, icon);
  if (attrs.min_size) {
    GdkGeometry g{};
    g.min_width = side_px(attrs.min_size->width, true);
    g.min_height = side_px(attrs.min_size->height, false);
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (attrs.transparent) {
    GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w)));
    if (v) gtk_widget_set_visual(GTK_WIDGET(w), v);
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
  }
  WindowRec* r = rec.get();
  if (!on_x11()) make_layer_window(*r);
  if (attrs.position) {
    move_window(*r, *attrs.position);
  } else if (attrs.centered) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    g_signal_connect(w, "map-event", G_CALLBACK(on_first_map), this);
  }
  if (attrs.focused == false) gtk_window_set_focus_on_map(w, FALSE);
  if (attrs.focused == true) g_signal_connect(w, "map-event", G_CALLBACK(on_first_map_focus), this);

  r->view = make_webview(*this, *r, parked);
  if (!on_x11() && !attrs.backdrop) remember_presses(*r);
  GtkWidget* content = attrs.backdrop ? backdrop_content(*this, *r) : GTK_WIDGET(r->view);
  if (!attrs.resizable)  // GTK sizes a fixed window from its child's request
    gtk_widget_set_size_request(sized_widget(*r), side_px(attrs.size.width, true), side_px(attrs.size.height, false));
  gtk_container_add(GTK_CONTAINER(w), content);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "realize", G_CALLBACK(on_realize), r);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), r);
  gtk_widget_show(GTK_WIDGET(r->view));
  webkit_web_view_load_uri(r->view, page_uri(attrs.page).c_str());
  return rec;
}

Status LinuxWindows::create(const WindowSpec& attrs) {
  if (find(attrs.label)) return std::unexpected("a window with label `" + attrs.label + "` already exists");
  if (auto spare = take_spare(attrs)) {
    windows.push_back(std::move(spare));
    return {};
  }
  windows.push_back(build(attrs));
  WindowRec* r = windows.back().get();
  if (attrs.visible) {
    gtk_widget_show(GTK_WIDGET(r->window));
    if (attrs.focused != false) gtk_widget_grab_focus(GTK_WIDGET(r->view));
  }
  // The first window up (the main one): warm pages follow once it has started.
  if (windows.size() == 1) schedule_spares(2000);
  return {};
}

bool LinuxWindows::exists(const std::string& label) { return find(label) != nullptr; }

std::vector<std::string> LinuxWindows::labels() {
  std::vector<std::string> out;
  for (auto& r : windows) out.push_back(r->label);
  return out;
}

std::optional<WindowState> LinuxWindows::state(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::nullopt;
  WindowState s;
  s.label = label;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(r->window));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  s.minimized = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
  s.focused = gtk_window_is_active(r->window);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(r->window, &x, &y);
  gtk_window_get_size(r->window, &w, &h);
  s.position = {double(x), double(y)};
  s.size = {double(w), double(h)};
  return s;
}

Status LinuxWindows::show(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  trace_mark("show " + label);
  gtk_widget_show(GTK_WIDGET(r->window));
  return {};
}

Status LinuxWindows::hide(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  if (!gtk_widget_get_visible(GTK_WIDGET(r->window))) return {};
  // Keep the place: window managers may put a re-mapped window elsewhere.
  int x = 0, y = 0;
  gtk_window_get_position(r->window, &x, &y);
  gtk_widget_hide(GTK_WIDGET(r->window));
  gtk_window_move(r->window, x, y);
  return {};
}

Status LinuxWindows::close(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  if (r->close_hook && r->close_hook()) return {};
  if (park(label)) return {};
  gtk_widget_destroy(GTK_WIDGET(r->window));  // r is gone after this
  return {};
}

Status LinuxWindows::unminimize(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  gtk_window_deiconify(r->window);
  return {};
}

Status LinuxWindows::minimize(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  // Before a show this asks for the window to map iconified.
  gtk_window_iconify(r->window);
  if (!gtk_widget_get_visible(GTK_WIDGET(r->window))) gtk_widget_show(GTK_WIDGET(r->window));
  return {};
}

Status LinuxWindows::focus(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  // A real timestamp: window managers refuse activation with time 0.
  gtk_window_present_with_time(r->window, gw ? user_time(gw) : GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(r->view));
  return {};
}

Status LinuxWindows::set_position(const std::string& label, Point p) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  move_window(*r, p);
  return {};
}

Status LinuxWindows::set_size(const std::string& label, Size s) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  if (!r->attrs.resizable)
    gtk_widget_set_size_request(sized_widget(*r), side_px(s.width, true), side_px(s.height, false));
  gtk_window_resize(r->window, side_px(s.width, true), side_px(s.height, false));
  r->attrs.size = s;
  // What the window will be once the window manager applies it (its minimum clamps).
  Size will = {std::max(1.0, s.width), std::max(1.0, s.height)};
  if (r->attrs.min_size) {
    will.width = std::max(will.width, r->attrs.min_size->width);
    will.height = std::max(will.height, r->attrs.min_size->height);
  }
  will = {double(int(will.width)), double(int(will.height))};
  int cw = 0, ch = 0;
  gtk_window_get_size(r->window, &cw, &ch);
  if (will.width != cw || will.height != ch) r->pending_size = will;
  else r->pending_size.reset();
  return {};
}

Status LinuxWindows::center(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return std::unexpected(std::string("no monitor to centre on"));
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  // The size asked for may not be applied yet; centre what it will be.
  int w = side_px(r->attrs.size.width, true), h = side_px(r->attrs.size.height, false);
  if (gw && gtk_widget_get_mapped(GTK_WIDGET(r->window))) gtk_window_get_size(r->window, &w, &h);
  if (r->pending_size) w = int(r->pending_size->width), h = int(r->pending_size->height);
  int frame_w = w, frame_h = h;
  if (gw && gtk_widget_get_mapped(GTK_WIDGET(r->window))) {
    GdkRectangle ext;
    gdk_window_get_frame_extents(gw, &ext);
    int cw = gdk_window_get_width(gw), ch = gdk_window_get_height(gw);
    frame_w = w + (ext.width - cw);
    frame_h = h + (ext.height - ch);
  }
  gtk_window_move(r->window, area.x + (area.width - frame_w) / 2, area.y + (area.height - frame_h) / 2);
  return {};
}

std::expected<FocusOutcome, std::string> LinuxWindows::focus_window(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  if (!gw || !gtk_widget_get_realized(GTK_WIDGET(r->window)))
    return std::unexpected(std::string("the window has no native window yet (not realised)"));
  return on_x11() ? x11_focus_window(*r) : wayland_focus_window(*r);
}

void LinuxWindows::on_close_requested(const std::string& label, CloseRequestHook hook) {
  if (WindowRec* r = find(label)) r->close_hook = std::move(hook);
}

Status LinuxWindows::emit(const std::optional<std::string>& to, const std::string& event,
                          const Json& payload) {
  if (event_tap) event_tap(to, event, payload);
  if (!program.on_main_thread()) {
    program.run_on_main([this, to, event, payload] {
      for (auto& r : windows)
        if (!to || r->label == *to) eval_event(r->view, event, payload);
    });
    return {};
  }
  if (to) {
    WindowRec* r = find(*to);
    if (!r) return std::unexpected(no_window(*to));
    eval_event(r->view, event, payload);
    return {};
  }
  for (auto& r : windows) eval_event(r->view, event, payload);
  return {};
}

}  // namespace ostrel
