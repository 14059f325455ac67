/*
 * Checks the program's own folders, then applies the stored settings, hooks the main window's
 * close request and creates the tray.
 */
#include "core/app/paths.h"
#include "core/hotkeys/hotkeys.h"
#include "core/outputs/history.h"
#include "core/settings/settings.h"
#include "core/commands/commands.h"
#include "core/commands/main_window.h"

namespace ostrel {

Status run_setup(const App& app) {
  if (auto own = check_own_folders(app.folders()); !own) return own;
  const Settings settings = load_settings(app);
  register_hotkeys(app, settings);
  apply_autostart(app, settings.autostart);
  apply_retention(app);
  attach_hide_on_close(app);
  // Comes last, so the other steps are done even when the tray fails.
  return create_tray(app);
}

}  // namespace ostrel
