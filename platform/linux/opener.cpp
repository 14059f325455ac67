// Opening addresses and files with the desktop's default handlers, showing a
// file in the file manager, and the folder chooser.
#include <gio/gio.h>

#include <filesystem>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

// Takes ownership of err: the text is copied out before the error is freed, so callers must not
// use it afterwards. A null error is accepted.
std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

bool has_scheme(const std::string& s) {
  char* scheme = g_uri_parse_scheme(s.c_str());
  bool yes = scheme != nullptr;
  g_free(scheme);
  return yes;
}

std::string file_uri(const std::string& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(f);
  std::string out = uri;
  g_free(uri);
  g_object_unref(f);
  return out;
}

}  // namespace

Status GioOpener::open(const std::string& url_or_path) {
  if (url_or_path.empty()) return std::unexpected(std::string("nothing to open"));
  std::string uri = has_scheme(url_or_path) ? url_or_path : file_uri(url_or_path);
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return std::unexpected(take_error(err));
  return {};
}

Status GioOpener::reveal(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("nothing to reveal"));
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // Blocks the calling thread for at most 3000 ms. The call consumes the floating argument
    // tuple, so only the bus and the reply need releasing.
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    g_object_unref(bus);
    // The reply's content is not used; its arrival alone counts as success.
    if (r) {
      g_variant_unref(r);
      return {};
    }
  }
  // Holds the failure of either the bus connection or the call, since both write to err; it is
  // discarded because the fallback's own status is returned instead.
  if (err) g_error_free(err);
  // No file manager service: open the folder that holds the file.
  return open(std::filesystem::path(path).parent_path().string());
}

std::optional<std::string> choose_folder(GtkWindow* parent, const std::string& title,
                                         const std::string& default_path) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? "Papkani tanlang" : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      nullptr, nullptr);
  if (!default_path.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), default_path.c_str());
  // Stays empty when the user cancels or the chosen folder has no local path.
  std::optional<std::string> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      out = f;
      g_free(f);
    }
  }
  // A native chooser is a plain GObject, not a widget owned by a parent, so this reference has to
  // be dropped here.
  g_object_unref(chooser);
  return out;
}

}  // namespace ostrel
