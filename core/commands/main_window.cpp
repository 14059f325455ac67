#include "core/commands/main_window.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/app/focus.h"
#include "core/app/window_size.h"
#include "core/capture/capture.h"

namespace ostrel {

WindowSpec main_window_spec() {
  WindowSpec s;
  s.label = "main";
  s.page = "/";
  s.title = "Ostrel";
  s.size = {720, 620};
  s.min_size = Size{520, 480};
  s.centered = true;
  s.visible = true;
  s.focused = true;
  return s;
}

void show_main_window(const App& app) {
  auto& w = app.desktop().windows;
  if (!w.exists("main")) return;
  (void)w.unminimize("main");
  (void)w.show("main");
  focus_window(app, "main");
}

void resize_main(const App& app, double width, double height) {
  auto& w = app.desktop().windows;
  if (!w.exists("main")) return;
  // The window's own 520 x 480 minimum clamps smaller sizes; the monitors
  // bound larger ones, and a side that is no number keeps the minimum.
  const Size min = *main_window_spec().min_size;
  const Size limit = monitors_limit(app);
  (void)w.set_size("main", clamp_size({width, height}, min,
                                      {std::max(limit.width, min.width), std::max(limit.height, min.height)}));
  (void)w.center("main");
}

void attach_hide_on_close(const App& app) {
  auto& w = app.desktop().windows;
  if (!w.exists("main")) return;
  w.on_close_requested("main", [app] {
    // Hidden, only the tray brings it back: without one it is minimised.
    if (app.desktop().tray.shown()) (void)app.desktop().windows.hide("main");
    else (void)app.desktop().windows.minimize("main");
    return true;
  });
}

void on_tray_menu(const App& app, const std::string& id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "capture") {
    // Wait for the menu to close before the screens are grabbed.
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      app.desktop().program.run_on_main([app] {
        if (auto r = start_capture(app, CaptureTrigger::MainOrTray); !r) diag("capture xato: " + r.error());
      });
    }).detach();
  } else if (id == "quit") {
    app.desktop().program.exit(0);
  }
}

Status create_tray(const App& app) {
  auto& tray = app.desktop().tray;
  return tray.create(
      "Ostrel",
      {{"show", "Oynani ko'rsatish"}, {"capture", "Ostrel ol"}, {"quit", "Chiqish"}},
      [app](const std::string& id) { on_tray_menu(app, id); }, [app] { show_main_window(app); });
}

}  // namespace ostrel
