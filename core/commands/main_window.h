// The main window and the tray icon.
#pragma once

#include "core/app/app.h"

namespace ostrel {

// The one window built from configuration: "main", 720 x 620, at least
// 520 x 480, centred, shown and focused.
WindowSpec main_window_spec();

void show_main_window(const App& app);
void resize_main(const App& app, double width, double height);
// The close button of "main" hides it instead.
void attach_hide_on_close(const App& app);
// Icon, tooltip "Ostrel", the three-item menu; fails when the tray cannot.
Status create_tray(const App& app);
void on_tray_menu(const App& app, const std::string& id);

}  // namespace ostrel
