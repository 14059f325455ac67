#include "core/outputs/pins.h"

#include <algorithm>

#include "core/common/files.h"

namespace ostrel {

Status pin_image(const App& app, std::string_view png_b64, double width, double height) {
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
  spec.size = {std::max(width, 60.0), std::max(height, 40.0)};
  spec.decorations = false;
  spec.shadow = true;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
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
