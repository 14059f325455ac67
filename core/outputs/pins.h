// Pin windows: an image kept on top of everything in a frameless window.
#pragma once

#include <string>

#include "core/app/app.h"

namespace ostrel {

Status pin_image(const App& app, std::string_view png_b64, double width, double height);
std::expected<std::string, std::string> get_pin_image(const App& app, const std::string& label);
void close_pin(const App& app, const std::string& label);

}  // namespace ostrel
