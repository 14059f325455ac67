// GNOME's grab: one Screenshot portal shot of the whole desktop per capture
// cycle (each portal call writes a file and takes about half a second), cut
// into the monitors' frames; and its overlays, fullscreen toplevels.
#include <algorithm>

#include "core/image/codec.h"
#include "platform/linux/wayland/gnome.h"

namespace ostrel {
namespace {

// The first call may wait for the user's answer to the permission question;
// once allowed, an answer later than this is taken as lost and asked again
// (the capture's retries).
constexpr auto kPortalAskWait = std::chrono::seconds(60);
constexpr auto kPortalWait = std::chrono::seconds(8);
// A shot older than this belongs to an earlier cycle.
constexpr auto kShotLife = std::chrono::seconds(3);

std::vector<std::filesystem::path> users_folders() {
  const Folders f = xdg_folders();
  std::vector<std::filesystem::path> out;
  for (const auto& p : {f.home, f.pictures, f.desktop})
    if (p) out.push_back(*p);
  return out;
}

}  // namespace

std::expected<RgbaImage, std::string> crop_monitor(const RgbaImage& shot, const std::vector<Monitor>& all,
                                                   const Monitor& m) {
  if (all.empty()) return std::unexpected(std::string("monitorlar ro'yxati bo'sh"));
  // The shot spans the logical layout, at the scale its pixels say.
  double left = all[0].x, top = all[0].y, right = left, bottom = top;
  for (const auto& o : all) {
    const double s = o.scale > 0 ? o.scale : 1;
    left = std::min(left, double(o.x));
    top = std::min(top, double(o.y));
    right = std::max(right, o.x + o.width / s);
    bottom = std::max(bottom, o.y + o.height / s);
  }
  if (right <= left || bottom <= top) return std::unexpected(std::string("monitorlar joylashuvi bo'sh"));
  const double fx = shot.width / (right - left), fy = shot.height / (bottom - top);
  const int64_t x0 = std::llround((m.x - left) * fx), y0 = std::llround((m.y - top) * fy);
  if (x0 < 0 || y0 < 0 || x0 + int64_t(m.width) > shot.width || y0 + int64_t(m.height) > shot.height)
    return std::unexpected("surat (" + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                           ") monitorni o'z ichiga olmaydi: " + m.name);
  RgbaImage out;
  out.width = m.width;
  out.height = m.height;
  out.pixels.resize(size_t(m.width) * m.height * 4);
  for (uint32_t y = 0; y < m.height; ++y)
    std::copy_n(shot.pixels.data() + ((size_t(y0) + y) * shot.width + size_t(x0)) * 4, size_t(m.width) * 4,
                out.pixels.data() + size_t(y) * m.width * 4);
  return out;
}

std::expected<RgbaImage, std::string> GnomeScreens::grab(const Monitor& m) {
  std::lock_guard lock(shot_mutex);
  const auto now = std::chrono::steady_clock::now();
  const std::string key = m.name + "@" + std::to_string(m.x) + "," + std::to_string(m.y);
  if (!shot || served.contains(key) || now - shot_at > kShotLife) {
    shot.reset();
    served.clear();
    auto path = portal_screenshot(screenshot_permission() == Permission::Yes ? kPortalWait : kPortalAskWait);
    if (!path) return std::unexpected(path.error());
    auto bytes = take_portal_file(*path, users_folders());
    if (!bytes) return std::unexpected(bytes.error());
    auto image = decode_image(*bytes);
    if (!image) return std::unexpected("portal bergan surat o'qilmadi: " + image.error());
    shot = std::move(*image);
    shot_at = now;
  }
  auto all = monitors();
  if (!all) return std::unexpected(all.error());
  served.insert(key);
  return crop_monitor(*shot, *all, m);
}

}  // namespace ostrel
