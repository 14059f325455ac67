// The one editor window ("editor") for a stored image or a full-screen frame.
#pragma once

#include <string>

#include "core/app/app.h"

namespace ostrel {

Status open_editor_window(const App& app, const std::string& path);
std::expected<Json, std::string> get_editor_image(const App& app);
// Closes the window; the windows hidden for the capture are the caller's.
void finish_editor_window(const App& app);

}  // namespace ostrel
