// A realistic 3840x2160 screen for the benchmarks: window chrome, a sidebar,
// anti-aliased text, buttons, a gradient banner and a noisy photo.
#pragma once

#include "core/common/image.h"

namespace ostrel {

const RgbaImage& realistic_screen_4k();

}  // namespace ostrel
