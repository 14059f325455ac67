// The capture cycle: hide our windows, grab every monitor, open the overlays.
#pragma once

#include "core/app/app.h"

namespace ostrel {

// 0: main page or tray; 1: new-region hotkey; 2: fallback of a last-region capture.
enum class CaptureTrigger : int { MainOrTray = 0, NewRegionHotkey = 1, LastRegionFallback = 2 };

Status start_capture(const App& app, CaptureTrigger trigger);
Status start_last_region_capture(const App& app);

}  // namespace ostrel
