// Pin windows: an image kept on top of everything in a frameless window.
#pragma once

#include <string>

#include "core/app/app.h"

namespace ostrel {

// `at`: where the pinned region was on the screen (its top-left corner, in
// logical pixels), so the pin opens over what it shows; unset: the desktop
// places it.
Status pin_image(const App& app, std::string_view png_b64, double width, double height,
                 std::optional<Point> at = std::nullopt);
std::expected<std::string, std::string> get_pin_image(const App& app, const std::string& label);
void close_pin(const App& app, const std::string& label);

}  // namespace ostrel
