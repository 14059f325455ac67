/*
 * Validates a new settings record against the stored one, then registers, saves and applies it.
 * Each failure returns before the later steps, so folder creation, retention, autostart and the
 * theme event happen only after a successful save.
 */
#include "core/commands/settings_change.h"

#include "core/app/paths.h"

#include "core/common/files.h"
#include "core/common/text.h"
#include "core/hotkeys/hotkeys.h"
#include "core/outputs/export.h"
#include "core/outputs/history.h"

namespace ostrel {

Status set_settings(const App& app, Settings next) {
  // Loaded before the save, as the base for detecting changed hotkeys and a changed theme.
  const Settings old = load_settings(app);
  // Folders are kept as the absolute paths they mean ("" for export: the desktop).
  for (std::string* text : {&next.save_dir, &next.export_dir}) {
    // A blank export folder is kept as typed; a blank save folder still goes through user_folder.
    if (text == &next.export_dir && is_trim_empty(*text)) continue;
    const std::string typed(text == &next.export_dir ? trim(*text) : std::string_view(*text));
    auto folder = user_folder(typed, app.folders());
    if (!folder) return std::unexpected(export_folder_error(typed, folder.error()));
    *text = path_text(*folder);
  }
  // Two blank hotkeys may be equal; only a non-blank duplicate is refused.
  if (!is_trim_empty(next.hotkey) && next.hotkey == next.hotkey_last_region) {
    return std::unexpected(
        "Ikkala hotkey bir xil bo'lishi mumkin emas ('Yangi region' va 'Oxirgi region')");
  }
  const bool new_region_changed = next.hotkey != old.hotkey;
  const bool last_region_changed = next.hotkey_last_region != old.hotkey_last_region;
  if (new_region_changed || last_region_changed) {
    HotkeyStatusReport report = register_hotkeys(app, next);
    std::vector<std::string> errors;
    // An error on a hotkey the user did not change does not fail the whole record.
    if (new_region_changed && report.new_region.error) {
      errors.push_back(*report.new_region.error);
      next.hotkey = old.hotkey;
    }
    if (last_region_changed && report.last_region.error) {
      errors.push_back(*report.last_region.error);
      next.hotkey_last_region = old.hotkey_last_region;
    }
    if (!errors.empty()) {
      // Registers again with the old text in place of each refused hotkey.
      register_hotkeys(app, next);
      std::string joined = errors[0];
      for (size_t i = 1; i < errors.size(); ++i) joined += " | " + errors[i];
      return std::unexpected(joined);
    }
  }
  if (auto saved = save_settings(app, next); !saved) return saved;
  (void)create_folders(next.save_dir);
  apply_retention(app);
  apply_autostart(app, next.autostart);
  if (next.theme != old.theme) app.emit("ostrel://theme-changed");
  return {};
}

}  // namespace ostrel
