/*
 * Loads the settings once, ahead of the hotkeys and autostart that need them; only the tray's
 * failure reaches the caller.
 */
#include "core/app/commands.h"
#include "core/app/hotkeys.h"
#include "core/app/main_window.h"
#include "core/app/settings.h"
#include "core/outputs/history.h"

namespace ostrel {

Status run_setup(const App& app) {
  const Settings settings = load_settings(app);
  register_hotkeys(app, settings);
  apply_autostart(app, settings.autostart);
  apply_retention(app);
  attach_hide_on_close(app);
  return create_tray(app);
}

}  // namespace ostrel
