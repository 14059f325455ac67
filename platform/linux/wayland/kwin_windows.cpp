// The window list on KWin, which tells Wayland clients nothing of other
// windows: a script run inside KWin reads its own list and hands it back by
// calling a method on a private bus connection of ours, waited for on a main
// context of our own (so no caller's loop runs meanwhile).
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/common/json.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

constexpr char kPath[] = "/com/maralvetisko/ostrel/KWinWindows";
constexpr char kInterface[] = "com.maralvetisko.ostrel.KWinWindows";
constexpr char kIntrospection[] =
    "<node><interface name='com.maralvetisko.ostrel.KWinWindows'>"
    "<method name='Windows'><arg type='s' name='json' direction='in'/></method>"
    "</interface></node>";

// Normal windows and dialogs bottom to top; layer-shell surfaces (a
// wallpaper, a panel) pass for normal windows but none can be moved, as only
// a full-screen window cannot. A window on another virtual desktop counts as
// hidden. resourceClass comes as bytes.
constexpr char kScript[] = R"js(
const text = (v) => typeof v === "string" ? v : String.fromCharCode.apply(null, new Uint8Array(v));
const list = workspace.clientList()
  .filter((c) => (c.normalWindow || c.dialog) && (c.moveable || c.fullScreen))
  .sort((a, b) => a.stackingOrder - b.stackingOrder)
  .map((c) => ({
    x: c.frameGeometry.x, y: c.frameGeometry.y, width: c.frameGeometry.width, height: c.frameGeometry.height,
    title: c.caption, app: text(c.resourceClass), pid: c.pid,
    hidden: c.minimized || !(c.onAllDesktops || c.desktop === workspace.currentDesktop),
  }));
callDBus(SERVICE, PATH, INTERFACE, "Windows", JSON.stringify(list));
)js";

struct Wait {
  std::string json;
  bool heard = false;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  const gchar* json = nullptr;
  g_variant_get(params, "(&s)", &json);
  wait->json = json;
  wait->heard = true;
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

GVariant* kwin_call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
                    std::string& error) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.kde.KWin", path, iface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
  if (!r) {
    g_dbus_error_strip_remote_error(err);
    error = std::string("KWin skripti: ") + err->message;
    g_error_free(err);
  }
  return r;
}

std::string js_string(const std::string& s) { return Json(s).dump(); }

// Runs the script once; the JSON it sent, or why there is none.
std::expected<std::string, std::string> ask(GDBusConnection* bus, GMainContext* context) {
  Wait wait;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const unsigned object = g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &kVTable, &wait,
                                                           nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Made anew (never an existing file) in the temporary folder, for KWin to read.
  const std::string source = "const SERVICE = " + js_string(g_dbus_connection_get_unique_name(bus)) +
                             ", PATH = " + js_string(kPath) + ", INTERFACE = " + js_string(kInterface) + ";\n" +
                             kScript;
  gchar* path = nullptr;
  GError* err = nullptr;
  const int fd = g_file_open_tmp("ostrel-windows-XXXXXX.js", &path, &err);
  if (fd < 0) {
    g_dbus_connection_unregister_object(bus, object);
    std::string text = std::string("KWin skripti: ") + err->message;
    g_error_free(err);
    return std::unexpected(text);
  }
  const bool written = write(fd, source.data(), source.size()) == ssize_t(source.size());
  close(fd);
  const std::string file = path;
  g_free(path);
  const std::string plugin = std::filesystem::path(file).stem().string();
  std::string error = written ? "" : "KWin skripti yozilmadi: " + file;
  GVariant* loaded = error.empty() ? kwin_call(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                               g_variant_new("(ss)", file.c_str(), plugin.c_str()), error)
                                   : nullptr;
  if (loaded) {
    g_variant_unref(loaded);
    // Runs the scripts loaded and not yet running: ours.
    if (GVariant* ran = kwin_call(bus, "/Scripting", "org.kde.kwin.Scripting", "start", nullptr, error))
      g_variant_unref(ran);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (error.empty() && !wait.heard && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    std::string ignored;
    if (GVariant* gone = kwin_call(bus, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                   g_variant_new("(s)", plugin.c_str()), ignored))
      g_variant_unref(gone);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  g_dbus_connection_unregister_object(bus, object);
  if (!error.empty()) return std::unexpected(error);
  if (!wait.heard) return std::unexpected(std::string("KWin skripti oynalar ro'yxatini qaytarmadi"));
  return wait.json;
}

}  // namespace

std::expected<std::vector<TopWindow>, std::string> KWinScreens::top_windows() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  GDBusConnection* bus =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &err)
              : nullptr;
  g_free(address);
  std::expected<std::string, std::string> json = std::unexpected(std::string());
  if (bus) {
    json = ask(bus, context);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  } else {
    json = std::unexpected(std::string("D-Bus sessiyasiga ulanib bo'lmadi: ") + err->message);
    g_error_free(err);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!json) return std::unexpected(json.error());
  auto list = parse_json(*json);
  if (!list || !list->is_array()) return std::unexpected(std::string("KWin skripti tanilmagan javob berdi"));
  std::vector<TopWindow> out;
  for (const auto& w : *list) {
    if (!w.is_object()) continue;
    TopWindow t;
    t.x = int32_t(w.value("x", 0.0));
    t.y = int32_t(w.value("y", 0.0));
    t.width = uint32_t(std::max(0.0, w.value("width", 0.0)));
    t.height = uint32_t(std::max(0.0, w.value("height", 0.0)));
    t.pid = uint32_t(std::max(0.0, w.value("pid", 0.0)));
    t.minimized = w.value("hidden", false);
    t.title = w.value("title", "");
    t.app = w.value("app", "");
    t.z = uint32_t(out.size());
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace ostrel
