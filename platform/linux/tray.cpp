// The notification-area icon as a StatusNotifierItem (libayatana-appindicator,
// which falls back to an XEmbed icon where no StatusNotifier watcher runs),
// and whether any tray shows it.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>

#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11/x11.h"

namespace ostrel {

namespace {

struct ItemCtx {
  IndicatorTray* tray;
  std::string id;
};

void on_item(GtkMenuItem*, gpointer data) {
  auto* ctx = static_cast<ItemCtx*>(data);
  if (ctx->tray->on_menu) ctx->tray->on_menu(ctx->id);
}

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

GVariant* call_sync(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                    GVariant* args, const GVariantType* reply) {
  // Local and quick when it answers; bounded when a watcher hangs.
  return g_dbus_connection_call_sync(bus, dest, path, iface, method, args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     1000, nullptr, nullptr);
}

// A StatusNotifier watcher runs and says a host shows its items (a watcher
// that cannot say is taken at its word).
bool status_notifier_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool host = false;
  if (GVariant* owner = call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"))) {
    gboolean has = FALSE;
    g_variant_get(owner, "(b)", &has);
    g_variant_unref(owner);
    if (has) {
      host = true;
      if (GVariant* r = call_sync(bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
                                  G_VARIANT_TYPE("(v)"))) {
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) host = g_variant_get_boolean(v);
        g_variant_unref(v);
        g_variant_unref(r);
      }
    }
  }
  g_object_unref(bus);
  return host;
}

// An XEmbed system tray holds its selection on this screen.
bool xembed_tray() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

Status build_indicator(IndicatorTray& tray);

void on_watcher_change(GDBusConnection*, const gchar*, gpointer data) {
  auto* tray = static_cast<IndicatorTray*>(data);
  const bool now = tray->shown();
  if (now && !tray->indicator) (void)build_indicator(*tray);
  if (now == tray->last_shown) return;
  tray->last_shown = now;
  if (tray->shown_changed) tray->shown_changed(now);
}

void on_watcher_appeared(GDBusConnection* c, const gchar* name, const gchar*, gpointer data) {
  on_watcher_change(c, name, data);
}

}  // namespace

Status IndicatorTray::create(const std::string& tooltip, const std::vector<Item>& menu,
                             std::function<void(const std::string& id)> menu_handler,
                             std::function<void()> activate_handler) {
  title = tooltip;
  items = menu;
  on_menu = std::move(menu_handler);
  on_activate = std::move(activate_handler);
  last_shown = shown();
  if (!watch_id)
    watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                on_watcher_change, this, nullptr);
  // Without a watcher the library falls back to an XEmbed icon, which only
  // X11 has: on Wayland the icon waits for a watcher instead.
  if (!on_x11() && !last_shown) return {};
  return build_indicator(*this);
}

bool IndicatorTray::shown() { return status_notifier_host() || xembed_tray(); }

namespace {

Status build_indicator(IndicatorTray& tray) {
  std::filesystem::path p(app_icon_file());
  auto* ind = app_indicator_new_with_path("com.maralvetisko.ostrel", p.stem().c_str(),
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, p.parent_path().c_str());
  if (!ind) return std::unexpected(std::string("the tray icon could not be created"));
  app_indicator_set_title(ind, tray.title.c_str());
  GtkWidget* m = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (auto& item : tray.items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    g_signal_connect_data(mi, "activate", G_CALLBACK(on_item), new ItemCtx{&tray, item.id},
                          [](gpointer d, GClosure*) { delete static_cast<ItemCtx*>(d); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(m), mi);
    if (!first) first = mi;
  }
  gtk_widget_show_all(m);
  app_indicator_set_menu(ind, GTK_MENU(m));
  // StatusNotifier hosts open the menu on a left click and report only a
  // middle click (secondary activation), which must name a visible menu
  // item: the first one, which shows the main window as activation does.
  if (first) app_indicator_set_secondary_activate_target(ind, first);
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  tray.indicator = ind;
  return {};
}

}  // namespace


}  // namespace ostrel
