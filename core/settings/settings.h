// The user's preferences: one record, one file (settings.json), read anew by
// every operation that needs it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/app.h"

namespace ostrel {

struct Settings {
  std::string save_dir;
  std::string retention = "never";
  std::string hotkey = "PrintScreen";
  std::string hotkey_last_region = "Ctrl+PrintScreen";
  bool autostart = false;
  std::string theme = "dark";
  std::string server_url;
  std::string server_token;
  bool quick_copy = false;
  std::string export_dir;
  std::string capture_mode = "fullscreen";
  bool preselect_auto_open = true;
  std::string toolbar_size = "m";
  std::vector<std::string> disabled_tools;

  bool operator==(const Settings&) const = default;
};

// The record from JSON: save_dir and retention required, per-key defaults for
// the rest, extra keys ignored, any wrongly typed value fails the whole record.
std::expected<Settings, std::string> settings_from_json(const Json& j);
// The record a settings.json text holds: one JSON value, then the above.
std::expected<Settings, std::string> settings_from_text(std::string_view text);
Json settings_to_json(const Settings& s);
// The file's exact bytes: two-space indent, keys in record order, no newline
// at the end, UTF-8 unescaped.
std::string settings_file_text(const Settings& s);

std::filesystem::path settings_path(const App& app);
Settings default_settings(const App& app);
Settings load_settings(const App& app);
Status save_settings(const App& app, const Settings& s);
void apply_autostart(const App& app, bool enabled);

Json get_settings(const App& app);
// "region", "window" or "fullscreen", stored for the next capture.
Status set_capture_mode(const App& app, const std::string& mode);

}  // namespace ostrel
