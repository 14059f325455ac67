// Drives the Linux facilities directly, without the core: JSON lines in
// ({"id": 1, "op": "monitors", ...}), JSON lines out ({"id": 1, "ok": …} or
// {"id": 1, "err": "…"}; hotkey presses as {"event": "hotkey", …}). Used by
// tests/platform/run.sh and bench/grab_bench.sh.
#include <gio/gunixinputstream.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/common/base64.h"
#include "core/image/codec.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11/x11.h"
#include "tests/platform/pattern.h"

using namespace ostrel;

namespace {

// Set in main before the first line is read, and used from the main loop as well as from the
// worker in grabs_under_gdk_traps.
LinuxDesktop* g_desk = nullptr;
Display* g_pattern_dpy = nullptr;  // keeps the pattern window alive

void out(const Json& j) {
  std::string s = j.dump();
  std::fprintf(stdout, "%s\n", s.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a caller waiting for its reply
  // would not see the line.
  std::fflush(stdout);
}

// Success carries a null value, so a reader has to look for the "ok" key and not at what it holds.
Json status(const Status& s) { return s ? Json{{"ok", nullptr}} : Json{{"err", s.error()}}; }

// ok is built by the caller before r is looked at here, so callers must not read r's value
// unguarded while making it; token_get shows the pattern.
template <typename T>
Json result(const std::expected<T, std::string>& r, Json ok) {
  return r ? Json{{"ok", std::move(ok)}} : Json{{"err", r.error()}};
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// An override-redirect window showing the test pattern at (x, y); a lowered
// one sits under every other window, as a picture on the desktop would.
Json draw_pattern(int x, int y, int w, int h, bool lower) {
  // Opened on first use and shared with raw_grab. It is a connection apart from GDK's, so the X
  // server sees its windows and key grabs as another client's.
  if (!g_pattern_dpy) g_pattern_dpy = XOpenDisplay(nullptr);
  Display* d = g_pattern_dpy;
  int scr = DefaultScreen(d);
  XSetWindowAttributes a{};
  // Keeps the window manager from moving or decorating the window, so the pattern lands at exactly
  // (x, y).
  a.override_redirect = True;
  a.background_pixel = 0;
  Window win = XCreateWindow(d, RootWindow(d, scr), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  // The pattern is painted into a pixmap that becomes the window's background. The server then
  // repaints it after every exposure by itself, which matters because nothing here reads this
  // connection's events.
  Pixmap pm = XCreatePixmap(d, win, unsigned(w), unsigned(h), unsigned(DefaultDepth(d, scr)));
  XImage* img = XCreateImage(d, DefaultVisual(d, scr), unsigned(DefaultDepth(d, scr)), ZPixmap, 0, nullptr,
                             unsigned(w), unsigned(h), 32, 0);
  // Must come from malloc: XDestroyImage below frees this buffer together with the image.
  img->data = static_cast<char*>(malloc(size_t(img->bytes_per_line) * unsigned(h)));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      auto p = pattern_pixel(i, j);
      // Packs the pixel as 0xRRGGBB, which expects a visual with red in the high byte and 8 bits
      // per channel.
      XPutPixel(img, i, j, (unsigned long)(p.r) << 16 | (unsigned long)(p.g) << 8 | p.b);
    }
  GC gc = XCreateGC(d, pm, 0, nullptr);
  XPutImage(d, pm, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
  // Set before the window is mapped, so that its first appearance already shows the pattern.
  XSetWindowBackgroundPixmap(d, win, pm);
  XMapRaised(d, win);
  if (lower) XLowerWindow(d, win);
  // Waits until the server has handled all of the requests above, so a grab asked for after the
  // reply finds the window there.
  XSync(d, False);
  XDestroyImage(img);
  XFreeGC(d, gc);
  return Json{{"ok", (unsigned long)win}};
}

// Grabs a whole monitor and compares the part where draw_pattern put its window, px and py being
// screen coordinates. It answers with counts of wrong pixels, so a caller can tell a slight
// difference from a shifted picture.
Json grab_check(const Json& m_json, int px, int py, int w, int h) {
  Monitor m;
  m.x = m_json.value("x", 0);
  m.y = m_json.value("y", 0);
  m.width = m_json.value("width", 0u);
  m.height = m_json.value("height", 0u);
  auto img = g_desk->screens->grab(m);
  if (!img) return Json{{"err", img.error()}};
  // The pattern's place inside the monitor's frame.
  int ox = px - m.x, oy = py - m.y;
  long wrong = 0, alpha_wrong = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // The index is used unchecked, so the caller must place the whole pattern inside the
      // monitor.
      const uint8_t* p = img->pixels.data() + (size_t(oy + j) * img->width + size_t(ox + i)) * 4;
      auto want = pattern_pixel(i, j);
      if (p[0] != want.r || p[1] != want.g || p[2] != want.b) ++wrong;
      // Counted apart from the colours, so that right colours with a wrong alpha can be told from
      // a wrong picture.
      if (p[3] != 0xFF) ++alpha_wrong;
    }
  return Json{{"ok", {{"width", img->width}, {"height", img->height}, {"wrong", wrong}, {"alpha_wrong", alpha_wrong}}}};
}

Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name}, {"x", m.x},          {"y", m.y},
              {"width", m.width}, {"height", m.height}, {"scale", m.scale}, {"primary", m.primary}};
}

RgbaImage test_image(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      auto p = pattern_pixel(int(i), int(j));
      uint8_t* d = img.pixels.data() + (size_t(j) * w + i) * 4;
      // Odd columns are half transparent and even ones opaque, so an encoder that drops or mixes
      // up alpha changes the result.
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = uint8_t(i % 2 ? 0x80 : 0xFF);
    }
  return img;
}

// Takes a well-known name on the session bus (replacing its owner).
Json own_bus_name(GDBusConnection* bus, const char* name) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  if (!r) return Json{{"err", err->message}};
  guint32 reply = 0;
  g_variant_get(r, "(u)", &reply);
  g_variant_unref(r);
  // 1 is the bus's answer for having become the name's primary owner; any other answer is reported
  // as the name being taken.
  return reply == 1 ? Json{{"ok", nullptr}} : Json{{"err", "the name is taken"}};
}

// A notification service of our own on the session bus: it records what it
// is asked to show.
constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>)";
// Filled by on_notifications_call and read by the "notifications" op. Both run on the main loop,
// so there is no lock.
Json g_notifications = Json::array();

void on_notifications_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    // "&s" lends a pointer into params instead of copying; the Json built below makes its own
    // copies before params goes away.
    g_variant_get_child(params, 0, "&s", &app);
    // Argument 1, the id of a notification to replace, is skipped: a replacement is recorded as
    // one more entry.
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    g_notifications.push_back(Json{{"app", app}, {"icon", icon}, {"summary", summary}, {"body", body}});
    // The id is the count after adding, so the first notification gets 1 and never 0, which the
    // protocol does not allow as an id.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", guint32(g_notifications.size())));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "probe", "ostrel", "1", "1.2"));
  } else {
    // CloseNotification is what remains; it has no output, so an empty reply completes the call.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
}

Json serve_notifications() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return Json{{"err", err->message}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  static const GDBusInterfaceVTable vtable{on_notifications_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object already answering.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  return own_bus_name(bus, "org.freedesktop.Notifications");
}

// A StatusNotifier watcher with a host, as a desktop's panel runs it: items
// register and are listed.
constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";
// Entries are only appended, so the list shows registrations in the order they came, repeats
// included.
std::vector<std::string> g_tray_items;

// Plays the panel's side of the tray, so that an item can register on a bare session bus;
// tray_items then shows what arrived.
Json serve_status_notifier_watcher() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return Json{{"err", err->message}};
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // The handlers are lambdas without captures, as they must be to serve as C function pointers;
  // that is why the item list is a global.
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
         GDBusMethodInvocation* inv, gpointer) {
        const char* arg = nullptr;
        // Both methods take exactly one string, so argument 0 can be read before the method is
        // known.
        g_variant_get_child(params, 0, "&s", &arg);
        // An item may give an object path instead of a bus name. The path is then stored behind
        // its sender: ":1.42" and "/Item" become ":1.42/Item".
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0)
          g_tray_items.push_back(arg && arg[0] == '/' ? std::string(sender) + arg : std::string(arg ? arg : ""));
        // Registering a host is accepted too, with nothing recorded.
        g_dbus_method_invocation_return_value(inv, nullptr);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) -> GVariant* {
        // Claims that a panel is present, so an item that asks first does not conclude that there
        // is no tray.
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // Only RegisteredStatusNotifierItems is left of the properties declared in the XML.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& item : g_tray_items) g_variant_builder_add(&b, "s", item.c_str());
        return g_variant_builder_end(&b);
      },
      nullptr,
      {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  return own_bus_name(bus, "org.kde.StatusNotifierWatcher");
}

// Grabs on a worker, each round one of the monitor and one off the screen
// (an X error on the grab's own connection), while the main thread traps X
// errors of its own through GDK until the worker is done.
Json grabs_under_gdk_traps(const Json& m_json, int rounds) {
  Monitor good;
  good.x = m_json.value("x", 0), good.y = m_json.value("y", 0);
  good.width = m_json.value("width", 0u), good.height = m_json.value("height", 0u);
  Monitor off = good;
  off.x = 30000;  // past the root window, within the protocol's 16-bit coordinates
  // Xlib tells the current handler only as the return value of setting another, so it is swapped
  // out and put straight back.
  XErrorHandler before = XSetErrorHandler(nullptr);
  XSetErrorHandler(before);
  // Only this flag is shared while both threads run. good_grabs and off_errors belong to the
  // worker until join, and the main thread reads them after it.
  std::atomic<bool> done{false};
  int good_grabs = 0;
  Json off_errors = Json::array();
  std::thread worker([&] {
    for (int i = 0; i < rounds; ++i) {
      if (g_desk->screens->grab(good)) ++good_grabs;
      auto r = g_desk->screens->grab(off);
      // A grab off the screen is meant to fail; this text in the list shows one that did not.
      off_errors.push_back(r ? std::string("no error") : r.error());
    }
    done = true;
  });
  GdkDisplay* gd = gdk_display_get_default();
  int traps = 0, trapped_right = 0;
  while (!done) {
    // Error handlers are global to the process, not to a connection, so this trap and the worker's
    // failing grabs can meet.
    gdk_x11_display_error_trap_push(gd);
    XWindowAttributes a;
    // None is no window, so the server answers BadWindow. The call waits for that answer, so the
    // error arrives while the trap is still set.
    XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(gd), None, &a);
    // The count must equal traps: a lower one means that an error of the main thread went
    // elsewhere or was mistaken for another.
    if (gdk_x11_display_error_trap_pop(gd) == BadWindow) ++trapped_right;
    ++traps;
  }
  worker.join();
  // Setting the handler returns the one in place, which must still be the one found at the start.
  const bool kept = XSetErrorHandler(before) == before;
  return Json{{"ok", {{"good", good_grabs}, {"off", off_errors}, {"traps", traps},
                      {"trapped_right", trapped_right}, {"handler_kept", kept}}}};
}

using ProbeReply = std::function<void(Json)>;

// Carries the reply function through WebKit's untyped callback pointer. It is allocated per eval
// and owned by on_eval_done from then on.
struct EvalCtx {
  ProbeReply reply;
};

void on_eval_done(GObject* view, GAsyncResult* res, gpointer data) {
  // Takes ownership back at once, so the context is freed on the early return as well.
  std::unique_ptr<EvalCtx> ctx(static_cast<EvalCtx*>(data));
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  if (!v) {
    ctx->reply(Json{{"err", err ? err->message : "no result"}});
    if (err) g_error_free(err);
    return;
  }
  // undefined has no JSON form, so a script that returns nothing answers null.
  char* text = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
  // With exceptions off, text that does not parse gives a discarded value instead of throwing.
  ctx->reply(Json{{"ok", text ? Json::parse(text, nullptr, false) : Json(nullptr)}});
  g_free(text);
  g_object_unref(v);
}

// Commands the probe's pages may send: enough to exercise the bridge.
void probe_command(const std::string& cmd, const Json& args, std::function<void(std::expected<Json, std::string>)> reply) {
  // The answers cover different strains on the bridge: "ordered" has keys out of alphabetical
  // order, "big" a string of a chosen length, and "later" replies from a work pool after this
  // function has returned.
  if (cmd == "echo") reply(args);
  else if (cmd == "echo_text") reply(Json(args.dump()));
  else if (cmd == "ordered") reply(Json::parse(R"({"save_dir":"a","retention":"b","hotkey":"c","hotkey_last_region":"d","autostart":false,"theme":"dark","zz":[{"b":1,"a":2}]})"));
  else if (cmd == "fail") reply(std::unexpected(args.value("text", std::string())));
  else if (cmd == "big") reply(Json("data:image/png;base64," + std::string(args.value("size", 0u), 'A')));
  else if (cmd == "later")
    g_desk->program.spawn_task(Work::network, [reply, args] { reply(args); });
  else reply(std::unexpected("unknown command " + cmd));
}

// Runs one request. Normally the return value is the reply; an op that finishes later sets async,
// hands over the later function, and its return value is then ignored.
Json handle(const Json& req, const ProbeReply& later, bool& async) {
  std::string op = req.value("op", "");
  auto& desk = *g_desk;
  if (op == "eval") {  // an async function body run in a window's page
    WindowRec* r = desk.windows.find(req["label"].get<std::string>());
    if (!r) return Json{{"err", "no window"}};
    std::string body = req["js"];
    // Tells on_line not to send the null returned below; on_eval_done sends the real reply.
    async = true;
    webkit_web_view_call_async_javascript_function(r->view, body.c_str(), gssize(body.size()), nullptr, nullptr,
                                                   nullptr, nullptr, on_eval_done, new EvalCtx{later});
    return nullptr;
  }
  if (op == "window_xid") {
    WindowRec* r = desk.windows.find(req["label"].get<std::string>());
    // A window that has not been realised yet has no GdkWindow, so this can be null even when the
    // label is known.
    GdkWindow* gw = r ? gtk_widget_get_window(GTK_WIDGET(r->window)) : nullptr;
    if (!gw) return Json{{"err", "no X window"}};
    return Json{{"ok", (unsigned long)GDK_WINDOW_XID(gw)}};
  }
  if (op == "monitors") {
    auto r = desk.screens->monitors();
    Json list = Json::array();
    // On failure the list stays empty and result() answers with the error instead.
    if (r)
      for (auto& m : *r) list.push_back(monitor_json(m));
    return result(r, list);
  }
  if (op == "draw_pattern") return draw_pattern(req["x"], req["y"], req["w"], req["h"], req.value("lower", false));
  if (op == "grab_check") return grab_check(req["monitor"], req["x"], req["y"], req["w"], req["h"]);
  if (op == "grabs_under_gdk_traps") return grabs_under_gdk_traps(req["monitor"], req.value("rounds", 20));
  if (op == "serve_notifications") return serve_notifications();
  if (op == "serve_status_notifier_watcher") return serve_status_notifier_watcher();
  if (op == "tray_items") return Json{{"ok", g_tray_items}};
  if (op == "notifications") return Json{{"ok", g_notifications}};
  if (op == "pixels") {  // what the screen shows in a rectangle, as Base64 RGBA
    // A Monitor serves as a plain rectangle here, so any part of the screen can be read, not just
    // a whole monitor.
    Monitor m;
    m.x = req["x"], m.y = req["y"], m.width = req["w"], m.height = req["h"];
    auto img = desk.screens->grab(m);
    if (!img) return Json{{"err", img.error()}};
    return Json{{"ok", base64_encode(img->pixels)}};
  }
  if (op == "wait_pixels") {  // the benchmark: until every spot shows its colour (±2)
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.value("timeout_ms", 10000));
    for (;;) {
      bool all = true;
      for (const auto& spot : req["spots"]) {
        Monitor m;
        m.x = spot["x"], m.y = spot["y"], m.width = 1, m.height = 1;
        // One pixel per spot keeps each round short, so the moment found lies close to the moment
        // of the change.
        auto img = desk.screens->grab(m);
        // A failed grab counts as not shown yet and is tried again until the deadline. With the
        // tolerance, a wanted 128 accepts 126 to 130.
        for (int c = 0; all && c < 3; ++c)
          all = img && std::abs(int(img->pixels[size_t(c)]) - spot["rgb"][size_t(c)].get<int>()) <= 2;
        if (!all) break;
      }
      // Read after the grabs, and looked at for success before the deadline, so a match in the
      // last round still counts.
      const auto now = std::chrono::steady_clock::now();
      if (all) {
        // A point on the steady clock in seconds, not a duration: the caller subtracts its own
        // start, read from the same clock.
        return Json{{"ok", std::chrono::duration<double>(now.time_since_epoch()).count()}};
      }
      if (now > end) return Json{{"err", "the screen never showed it"}};
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  if (op == "grab_time") {  // the benchmark: n grabs of one monitor
    Monitor m;
    m.width = req["width"], m.height = req["height"];
    int n = req.value("n", 10);
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto img = desk.screens->grab(m);
      if (!img) return Json{{"err", img.error()}};
      // Taken while img still exists, so freeing the pixels is not part of the time.
      times.push_back(ms_since(t0));
    }
    std::sort(times.begin(), times.end());
    // For n = 10 the median is element 5, the sixth fastest. n has to be at least 1, since both
    // figures are read from the list.
    return Json{{"ok", {{"median_ms", times[times.size() / 2]}, {"min_ms", times.front()}}}};
  }
  if (op == "screenshot") {  // the whole screen, or {x, y, w, h} of it
    auto ms = desk.screens->monitors();
    if (!ms) return Json{{"err", ms.error()}};
    Monitor all{"all", 0, 0, 0, 0, 1.0, false};
    for (auto& m : *ms) {
      // Grows to the farthest right edge: monitors 1920 wide at 0 and 1280 wide at 1920 give 3200.
      // The picture starts at (0, 0).
      all.width = std::max(all.width, uint32_t(m.x + int32_t(m.width)));
      all.height = std::max(all.height, uint32_t(m.y + int32_t(m.height)));
    }
    auto img = desk.screens->grab(all);
    if (!img) return Json{{"err", img.error()}};
    if (req.contains("w"))  // one area of the screen
      *img = crop(*img, req["x"].get<uint32_t>(), req["y"].get<uint32_t>(), req["w"].get<uint32_t>(),
                  req["h"].get<uint32_t>());
    auto png = encode_png(*img);
    if (!png) return Json{{"err", png.error()}};
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the reply goes out.
    std::ofstream(req["file"].get<std::string>(), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return Json{{"ok", nullptr}};
  }
  if (op == "top_windows") {
    auto r = desk.screens->top_windows();
    Json list = Json::array();
    if (r)
      for (auto& t : *r)
        list.push_back({{"pid", t.pid}, {"minimized", t.minimized}, {"x", t.x}, {"y", t.y}, {"width", t.width},
                        {"height", t.height}, {"z", t.z}, {"title", t.title}, {"app", t.app}});
    return result(r, list);
  }
  if (op == "hotkey_register") {
    // The callback keeps its own copy, because it fires long after this request is gone. Presses
    // are written as events without an id.
    std::string accel = req["accel"];
    return status(desk.hotkeys->register_hotkey(accel, [accel](KeyState s) {
      out({{"event", "hotkey"}, {"accel", accel}, {"state", s == KeyState::Pressed ? "Pressed" : "Released"}});
    }));
  }
  if (op == "raw_grab") {  // Print with exactly these X modifiers, as a foreign program would
    if (!g_pattern_dpy) g_pattern_dpy = XOpenDisplay(nullptr);
    Display* d = g_pattern_dpy;
    // Static, because an X error handler is a plain function pointer and the lambda can capture
    // nothing.
    static int error = 0;
    // Flushes out errors of earlier requests while the old handler is still set, so they are not
    // taken for this grab's.
    XSync(d, False);
    error = 0;
    auto old = XSetErrorHandler([](Display*, XErrorEvent* e) { error = e->error_code; return 0; });
    // The server matches modifiers exactly, so the same key with Num Lock or Caps Lock on is a
    // different grab.
    XGrabKey(d, XKeysymToKeycode(d, XK_Print), req["mods"].get<unsigned>(), DefaultRootWindow(d), False,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply and its error comes later; this waits for it before the old handler
    // returns. A key already grabbed by another client gives BadAccess, error 10.
    XSync(d, False);
    XSetErrorHandler(old);
    return error ? Json{{"err", "X error " + std::to_string(error)}} : Json{{"ok", nullptr}};
  }
  if (op == "hotkey_unregister_all") return status(desk.hotkeys->unregister_all());
  if (op == "clipboard_image") {  // the test pattern; the offered bytes go to files to compare
    // One picture is encoded both ways, and the very bytes written to the files are the ones
    // offered to the clipboard.
    auto img = test_image(req["w"], req["h"]);
    auto png = encode_png(img);
    if (!png) return Json{{"err", png.error()}};
    auto bmp = encode_bmp_v5(img);
    std::ofstream(req["png_file"].get<std::string>(), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    std::ofstream(req["bmp_file"].get<std::string>(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    return status(desk.clipboard->set_image(*png, bmp));
  }
  if (op == "clipboard_text") return status(desk.clipboard->set_text(req["text"]));
  if (op == "token_get") {
    auto r = desk.credentials.get_token();
    // Three outcomes stay apart: a failed lookup is "err", no stored token is "ok" with null, and
    // a stored one is its text.
    return result(r, r && *r ? Json(**r) : Json(nullptr));
  }
  if (op == "token_set") return status(desk.credentials.set_token(req["token"]));
  if (op == "token_delete") return status(desk.credentials.delete_token());
  if (op == "autostart_enable") return status(desk.autostart.enable());
  if (op == "autostart_disable") return status(desk.autostart.disable());
  if (op == "autostart_is_enabled") {
    auto r = desk.autostart.is_enabled();
    return result(r, r ? Json(*r) : Json());
  }
  if (op == "window_create") {
    WindowSpec s;
    s.label = req["label"];
    s.size = {req.value("width", 400.0), req.value("height", 300.0)};
    s.visible = req.value("visible", true);
    s.decorations = req.value("decorations", true);
    s.always_on_top = req.value("always_on_top", false);
    s.skip_taskbar = req.value("skip_taskbar", false);
    s.centered = req.value("centered", false);
    s.title = req.value("title", std::string("Ostrel"));
    s.page = req.value("page", std::string("/"));
    // Position is set only when x is given, and y must then come with it.
    if (req.contains("x")) s.position = Point{req["x"], req["y"]};
    auto r = desk.windows.create(s);
    // A still page of our own instead of the program's pages, which would
    // call the core at start and may navigate.
    if (r && req.value("blank", false))
      webkit_web_view_load_html(desk.windows.find(s.label)->view, "<!doctype html><title>probe</title>",
                                "app://ostrel/probe");
    return status(r);
  }
  if (op == "window_state") {
    auto s = desk.windows.state(req["label"]);
    if (!s) return Json{{"err", "no window"}};
    return Json{{"ok", {{"visible", s->visible}, {"minimized", s->minimized}, {"focused", s->focused},
                        {"x", s->position.x}, {"y", s->position.y}, {"width", s->size.width},
                        {"height", s->size.height}}}};
  }
  if (op == "window_hide") return status(desk.windows.hide(req["label"]));
  if (op == "window_show") return status(desk.windows.show(req["label"]));
  if (op == "focus_window") {
    auto r = desk.windows.focus_window(req["label"]);
    if (!r) return Json{{"err", r.error()}};
    // webview_error is null when there was none, so focusing can answer "ok" and still report
    // trouble in the page.
    return Json{{"ok", {{"fg_was_self", r->fg_was_self}, {"set_foreground_ok", r->set_foreground_ok},
                        {"webview_error", r->webview_error ? Json(*r->webview_error) : Json(nullptr)}}}};
  }
  if (op == "wm_delete") {  // what a window manager's close button sends
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Window(req["xid"].get<unsigned long>());
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the data be read as longs, which is why the fields below are set through
    // data.l.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. It only asks
    // for closing; that client decides what happens.
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XSync(d, False);
    return Json{{"ok", nullptr}};
  }
  if (op == "quit") {
    desk.program.exit(0);
    return Json{{"ok", nullptr}};
  }
  return Json{{"err", "unknown op " + op}};
}

void on_line(GObject* src, GAsyncResult* res, gpointer data) {
  gsize len = 0;
  char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(src), res, &len, nullptr);
  // No line means the end of input or a failed read: the probe ends with the caller that holds the
  // other end of its pipe.
  if (!line) {
    g_desk->program.exit(0);
    return;
  }
  Json req = Json::parse(std::string_view(line, len), nullptr, false);
  g_free(line);
  // A line that is not JSON is dropped without a reply, as it has no id to answer to.
  if (!req.is_discarded()) {
    Json id = req.value("id", Json());
    // Captures the id by value: an async op calls this after on_line has returned and req is gone.
    auto send = [id](Json reply) {
      reply["id"] = id;
      out(reply);
    };
    bool async = false;
    Json reply = handle(req, send, async);
    if (!async) send(reply);
  }
  // The next read is queued only now, so one read is pending at a time and synchronous requests
  // are answered in order. An async reply may come after those of later requests.
  g_data_input_stream_read_line_async(G_DATA_INPUT_STREAM(src), G_PRIORITY_DEFAULT, nullptr, on_line, data);
}

}  // namespace

int main(int argc, char** argv) {
  // The checking variant returns false without a display, where gtk_init would end the process
  // itself.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "probe: no display\n");
    return 1;
  }
  install_app_scheme();
  auto desk = std::make_unique<LinuxDesktop>();
  // Must be set before the read below is queued, since on_line and the ops use it unchecked.
  g_desk = desk.get();
  desk->windows.on_command = probe_command;
  // FALSE leaves file descriptor 0 open when the stream is closed.
  GInputStream* raw = g_unix_input_stream_new(0, FALSE);
  GDataInputStream* in = g_data_input_stream_new(raw);
  g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr);
  int code = desk->program.run();
  // Needed because _exit does not write out what stdio still holds.
  std::fflush(stdout);
  // Ends without running destructors, neither desk's nor those of globals, so work still going on
  // in other threads does not lose what it uses.
  _exit(code);
}
