// The two global hotkeys: registration passes, their report and the
// user-facing explanation of a failure.
#pragma once

#include <string>

#include "core/settings/settings.h"

namespace ostrel {

HotkeyStatusReport register_hotkeys(const App& app, const Settings& s);
std::string describe_hotkey_error(const std::string& accelerator, const std::string& failure);
Json hotkey_report_to_json(const HotkeyStatusReport& r);

Status set_hotkey(const App& app, const std::string& hotkey);
Status set_hotkey_last_region(const App& app, const std::string& hotkey);
void suspend_hotkeys(const App& app);
void resume_hotkeys(const App& app);

// The press handlers the facility calls (main thread).
void on_new_region_hotkey(const App& app, KeyState state);
void on_last_region_hotkey(const App& app, KeyState state);

}  // namespace ostrel
