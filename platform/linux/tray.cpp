// The notification-area icon as a StatusNotifierItem (libayatana-appindicator).
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "platform/linux/linux_desktop.h"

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

}  // namespace

Status IndicatorTray::create(const std::string& tooltip, const std::vector<Item>& menu,
                             std::function<void(const std::string& id)> menu_handler,
                             std::function<void()> activate_handler) {
  on_menu = std::move(menu_handler);
  on_activate = std::move(activate_handler);
  std::string icon = app_icon_file();
  std::filesystem::path p(icon);
  auto* ind = app_indicator_new_with_path("com.maralvetisko.ostrel", p.stem().c_str(),
                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                          p.parent_path().c_str());
  if (!ind) return std::unexpected(std::string("the tray icon could not be created"));
  app_indicator_set_title(ind, tooltip.c_str());
  GtkWidget* m = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (auto& item : menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    g_signal_connect_data(mi, "activate", G_CALLBACK(on_item), new ItemCtx{this, item.id},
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
  indicator = ind;
  return {};
}

}  // namespace ostrel
