// Grabs on KWin through its own D-Bus screenshot service
// (org.kde.KWin.ScreenShot2): KWin has no screencopy, and the Screenshot
// portal refuses programs that are not sandboxed. KWin writes the pixels to
// a pipe we pass and answers their shape; it serves only programs whose
// installed .desktop file lists the interface.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common/memory.h"
#include "platform/linux/pixels.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

constexpr char kService[] = "org.kde.KWin";
constexpr char kPath[] = "/org/kde/KWin/ScreenShot2";
constexpr char kInterface[] = "org.kde.KWin.ScreenShot2";

constexpr char kRefused[] =
    "KWin ekran rasmini bermadi: Ostrel o'rnatilgan .desktop fayli (com.maralvetisko.ostrel.desktop, "
    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 qatori bilan) orqali tanilishi kerak — "
    "dasturni paketdan o'rnating";

std::string dbus_error_text(GError* err) {
  std::string remote;
  if (gchar* name = g_dbus_error_get_remote_error(err)) {
    remote = name;
    g_free(name);
  }
  if (remote.ends_with(".NoAuthorized")) return kRefused;
  g_dbus_error_strip_remote_error(err);
  return std::string("KWin ekran rasmini bermadi: ") + err->message;
}

uint32_t read_u32(GVariant* results, const char* key) {
  uint32_t v = 0;
  if (!g_variant_lookup(results, key, "u", &v)) {
    int32_t i = 0;
    if (g_variant_lookup(results, key, "i", &i) && i > 0) v = uint32_t(i);
  }
  return v;
}

// QImage's formats KWin answers with, made 8-bit RGBA rows in place (the
// rows packed to the width): 4-6 are 32-bit ARGB words (B, G, R, A in memory
// here), 16-18 are R, G, B, A bytes.
bool to_rgba(uint32_t format, uint32_t stride, RgbaImage& img) {
  const bool words = format >= 4 && format <= 6, bytes = format >= 16 && format <= 18;
  if ((!words && !bytes) || stride < img.width * 4 || img.pixels.size() < size_t(stride) * img.height) return false;
  for (uint32_t y = 0; y < img.height; ++y) {
    uint8_t* row = img.pixels.data() + size_t(y) * img.width * 4;
    if (stride != img.width * 4) std::memmove(row, img.pixels.data() + size_t(y) * stride, size_t(img.width) * 4);
    (words ? bgrx_to_rgba : rgbx_to_rgba)(row, row, img.width);
  }
  img.pixels.resize(size_t(img.width) * img.height * 4);
  return true;
}

// One call of ScreenShot2: `method` with `args` (the pipe's handle goes last).
std::expected<RgbaImage, std::string> capture(const char* method, GVariant* args) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(args));
    std::string text = std::string("D-Bus sessiyasiga ulanib bo'lmadi: ") + err->message;
    g_error_free(err);
    return std::unexpected(text);
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    g_variant_unref(g_variant_ref_sink(args));
    g_object_unref(bus);
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  // A roomier pipe than the 64 KiB default: fewer turns between KWin's writer and us.
  (void)fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  GUnixFDList* fd_list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the writing end
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kService, kPath, kInterface, method, args, G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 10000, fd_list, nullptr, nullptr, &err);
  g_object_unref(fd_list);  // closes our copy of the writing end: KWin's own ends the stream
  g_object_unref(bus);
  if (!reply) {
    close(fds[0]);
    std::string text = dbus_error_text(err);
    g_error_free(err);
    return std::unexpected(text);
  }
  GVariant* results = g_variant_get_child_value(reply, 0);
  RgbaImage out;
  out.width = read_u32(results, "width");
  out.height = read_u32(results, "height");
  const uint32_t stride = read_u32(results, "stride"), format = read_u32(results, "format");
  g_variant_unref(results);
  g_variant_unref(reply);
  // Straight into the image, made RGBA where it lies: a 4K frame is 33 MB.
  out.pixels = pixel_buffer(size_t(stride) * out.height);
  size_t got = 0;
  while (got < out.pixels.size()) {
    ssize_t n = read(fds[0], out.pixels.data() + got, out.pixels.size() - got);
    if (n > 0) {
      got += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  if (got < out.pixels.size() || !to_rgba(format, stride, out))
    return std::unexpected("KWin bergan rasm tanilmadi (format " + std::to_string(format) + ", " +
                           std::to_string(got) + " bayt)");
  return out;
}

// At the outputs' physical size, without the cursor.
GVariant* options() {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&b, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
  return g_variant_builder_end(&b);
}

}  // namespace

std::expected<RgbaImage, std::string> kwin_screenshot(const std::string& output_name) {
  return capture("CaptureScreen", g_variant_new("(s@a{sv}h)", output_name.c_str(), options(), 0));
}

std::expected<RgbaImage, std::string> kwin_screenshot_area(int32_t x, int32_t y, uint32_t w, uint32_t h) {
  return capture("CaptureArea", g_variant_new("(iiuu@a{sv}h)", x, y, w, h, options(), 0));
}

std::optional<std::string> kwin_screenshot_refused() {
  // An empty output name is no screen: an authorised caller hears that, a
  // stranger NoAuthorized, and nothing is captured.
  auto probe = kwin_screenshot("");
  if (!probe && probe.error() == kRefused) return probe.error();
  return std::nullopt;
}

std::expected<RgbaImage, std::string> KWinScreens::grab(const Monitor& m) { return kwin_screenshot(m.name); }

bool kwin_session() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace ostrel
