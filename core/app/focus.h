// Keyboard focus for our windows: the overlays' focus claim, the strongest
// foreground request the desktop offers, and the rotating focus log.
#pragma once

#include <string>

#include "core/app/app.h"

namespace ostrel {

inline constexpr uintmax_t kFocusLogRotateAbove = 262'144;

void focus_self(const App& app, const std::string& label, bool claim);
void diag_focus_log(const App& app, const std::string& line);
void clear_focus_claim(const App& app);
void focus_window(const App& app, const std::string& label);
void append_focus_log(const App& app, const std::string& source, const std::string& message);

// "2026-03-05T08:09:10.042Z"
std::string focus_log_timestamp(uint64_t ms);

}  // namespace ostrel
