// Sizes that pages ask windows to take, made safe before any window is made
// or resized: finite, at least a minimum, at most what the monitors show.
#pragma once

#include <optional>

#include "core/app/app.h"

namespace ostrel {

// Used when the monitors cannot be listed.
inline constexpr double kFallbackScreenSide = 16384;

// The widest and the tallest monitor, in logical pixels (physical ÷ scale).
Size monitors_limit(const App& app);

// Each side within [min, max]; a side that is not a finite number takes
// the minimum. max wins over min when they cross.
Size clamp_size(Size wanted, Size min, Size max);

}  // namespace ostrel
