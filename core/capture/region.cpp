#include "core/capture/region.h"

#include <algorithm>

#include "core/app/paths.h"
#include "core/capture/last_region.h"
#include "core/capture/overlays.h"
#include "core/common/files.h"
#include "core/image/codec.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/desktop/system.h"
#include "core/outputs/export.h"

namespace ostrel {

Rect32 clamp_to_frame(Rect32 r, uint32_t w, uint32_t h) {
  const uint32_t x = std::min(r.x, w == 0 ? 0 : w - 1);
  const uint32_t y = std::min(r.y, h == 0 ? 0 : h - 1);
  const uint32_t room_x = w > x ? w - x : 0, room_y = h > y ? h - y : 0;
  return {x, y, std::min(r.width, room_x), std::min(r.height, room_y)};
}

std::expected<std::string, std::string> finish_capture(const App& app, const std::string& label, Rect32 r) {
  if (r.width == 0 || r.height == 0) {
    close_all_overlays(app);
    return std::unexpected("bo'sh tanlov");
  }
  auto entry = find_overlay_entry(app, label);
  if (!entry) return std::unexpected("holat topilmadi");
  // The frame file may still be on its way (it is written after the overlays
  // open); before it is, the file there is the previous capture's.
  if (entry->written.valid()) entry->written.wait();
  auto bytes = read_file(entry->frame_path);
  if (!bytes) return std::unexpected("rasm ochish: " + os_error_text(bytes.error()));
  auto frame = decode_image(*bytes);
  if (!frame) return std::unexpected("rasm ochish: " + frame.error());
  const uint32_t W = entry->phys_width, H = entry->phys_height;
  // The stored frame size is the one the page selected on; the file decodes
  // to it unless the file was replaced, and a crop never leaves the pixels.
  Rect32 c = clamp_to_frame(clamp_to_frame(r, W, H), frame->width, frame->height);
  const RgbaImage region = crop(*frame, c.x, c.y, c.width, c.height);
  const auto file = capture_dir(app.folders()) / "ostrel-region.png";
  auto png = encode_png(region);
  if (!png) return std::unexpected("region saqlash: " + png.error());
  if (auto w = write_file(file, *png); !w) return std::unexpected("region saqlash: " + os_error_text(w.error()));
  (void)copy_image(app, region);
  (void)save_last_region(app, {label, c.x, c.y, c.width, c.height, W, H});
  close_all_overlays(app);
  const std::string path = path_text(file);
  app.emit("ostrel://captured", path);
  return path;
}

std::expected<Json, std::string> list_capture_windows(const App& app) {
  const uint32_t own_pid = process_id();
  auto windows = app.desktop().screens.top_windows();
  if (!windows) return std::unexpected("oyna ro'yxati: " + windows.error());
  Json list = Json::array();
  for (const auto& w : *windows) {
    if (w.pid == own_pid || w.minimized || w.width < 48 || w.height < 48) continue;
    if (equals_ignore_ascii_case(w.app, "ostrel") || w.app == "Window Server" || w.app == "Dock") continue;
    Json j = Json::object();
    j["x"] = w.x;
    j["y"] = w.y;
    j["width"] = w.width;
    j["height"] = w.height;
    j["z"] = static_cast<int32_t>(w.z);
    j["title"] = valid_utf8(w.title);
    j["app"] = valid_utf8(w.app);
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace ostrel
