// The application icon, embedded with the pages.
#include <filesystem>

#include "core/common/files.h"
#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {
std::string resource(int size) {
  return "/com/maralvetisko/ostrel/icons/com.maralvetisko.ostrel-" + std::to_string(size) + ".png";
}
}  // namespace

GdkPixbuf* app_icon(int size) {
  return gdk_pixbuf_new_from_resource(resource(size).c_str(), nullptr);
}

std::string app_icon_file() {
  // Tray hosts load the icon by name from a folder they are told of; with
  // no safe runtime folder, by name from the icon theme.
  auto runtime = runtime_dir();
  if (!runtime) return "com.maralvetisko.ostrel.png";
  auto dir = *runtime / "ostrel-icons";
  auto file = dir / "com.maralvetisko.ostrel.png";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (GBytes* b = g_resources_lookup_data(resource(64).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(b, &n));
    (void)write_file(file, {reinterpret_cast<const uint8_t*>(data), n});
    g_bytes_unref(b);
  }
  return file.string();
}

}  // namespace ostrel
