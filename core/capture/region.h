// The core's own crop of a region, and the windows offered for window-pick.
#pragma once

#include <cstdint>
#include <string>

#include "core/app/app.h"

namespace ostrel {

struct Rect32 { uint32_t x = 0, y = 0, width = 0, height = 0; };

// Saturating clamp of a rectangle to a w x h frame.
Rect32 clamp_to_frame(Rect32 r, uint32_t w, uint32_t h);

std::expected<std::string, std::string> finish_capture(const App& app, const std::string& label, Rect32 r);
std::expected<Json, std::string> list_capture_windows(const App& app);

}  // namespace ostrel
