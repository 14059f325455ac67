#include "core/outputs/pins.h"

#include <algorithm>

#include "core/app/window_size.h"
#include "core/common/base64.h"
#include "core/common/files.h"
#include "core/image/codec.h"

namespace ostrel {
namespace {

// The pixel size from the PNG header at the start of the Base64 text (its
// first 32 characters are the first 24 bytes); nothing else is decoded.
std::optional<ImageSize> pin_image_size(std::string_view png_b64) {
  if (png_b64.size() < 32) return std::nullopt;
  auto head = base64_decode(png_b64.substr(0, 32));
  if (!head) return std::nullopt;
  auto size = png_header_size(*head);
  if (!size) return std::nullopt;
  return *size;
}

}  // namespace

Status pin_image(const App& app, std::string_view png_b64, double width, double height, std::optional<Point> at) {
  std::string url = "data:image/png;base64,";
  url += png_b64;
  auto& windows = app.desktop().windows;
  // Two pins within one millisecond would share "pin-<ms>" and the second
  // image would replace the first pin's; the next free millisecond keeps
  // every pin its own label.
  uint64_t ms = now_ms();
  std::string label = "pin-" + std::to_string(ms);
  while (windows.exists(label) ||
         app.stores().pins.with([&](const PinStore& s) { return s.contains(label); })) {
    label = "pin-" + std::to_string(++ms);
  }
  app.stores().pins.with([&](PinStore& s) { s[label] = std::move(url); });
  WindowSpec spec;
  spec.label = label;
  spec.page = "/pin";
  spec.title = "Ostrel — Pin";
  // A pin is never larger than its image, nor than the monitors can show;
  // then at least 60 x 40.
  Size limit = monitors_limit(app);
  if (auto image = pin_image_size(png_b64)) {
    limit.width = std::min(limit.width, double(image->width));
    limit.height = std::min(limit.height, double(image->height));
  }
  const Size at_least{60, 40};
  spec.size = clamp_size({width, height}, at_least,
                         {std::max(limit.width, at_least.width), std::max(limit.height, at_least.height)});
  spec.decorations = false;
  spec.shadow = true;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.position = at;
  // Esc and Ctrl+C reach the pin at once, without a click on it first.
  spec.focused = true;
  if (auto r = windows.create(spec); !r) return std::unexpected("pin oyna: " + r.error());
  return {};
}

std::expected<std::string, std::string> get_pin_image(const App& app, const std::string& label) {
  auto url = app.stores().pins.with([&](const PinStore& s) -> std::optional<std::string> {
    auto it = s.find(label);
    if (it == s.end()) return std::nullopt;
    return it->second;
  });
  if (!url) return std::unexpected("pin rasmi topilmadi");
  return *url;
}

void close_pin(const App& app, const std::string& label) {
  auto& windows = app.desktop().windows;
  if (windows.exists(label)) (void)windows.close(label);
  app.stores().pins.with([&](PinStore& s) { s.erase(label); });
}

}  // namespace ostrel
