#include "core/settings/settings.h"

#include "core/app/paths.h"
#include "core/common/files.h"
#include "core/common/json.h"
#include "core/common/json_record.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/desktop/system.h"

namespace ostrel {
namespace {

// Every key of settings.json, in the file's order.
constexpr std::tuple kSettingsFields{
    Field{"save_dir", &Settings::save_dir},
    Field{"retention", &Settings::retention},
    Field{"hotkey", &Settings::hotkey},
    Field{"hotkey_last_region", &Settings::hotkey_last_region},
    Field{"autostart", &Settings::autostart},
    Field{"theme", &Settings::theme},
    Field{"server_url", &Settings::server_url},
    Field{"server_token", &Settings::server_token},
    Field{"quick_copy", &Settings::quick_copy},
    Field{"export_dir", &Settings::export_dir},
    Field{"capture_mode", &Settings::capture_mode},
    Field{"preselect_auto_open", &Settings::preselect_auto_open},
    Field{"toolbar_size", &Settings::toolbar_size},
    Field{"disabled_tools", &Settings::disabled_tools},
};

}  // namespace

std::expected<Settings, std::string> settings_from_text(std::string_view text) {
  auto j = parse_json(text);
  if (!j) return std::unexpected(j.error());
  return settings_from_json(*j);
}

std::expected<Settings, std::string> settings_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("sozlamalar obyekt bo'lishi kerak");
  for (const char* required : {"save_dir", "retention"}) {
    if (!j.contains(required)) return std::unexpected(std::string("'") + required + "' kaliti yo'q");
  }
  Settings s;
  s.export_dir = "";
  const bool ok = read_record(j, kSettingsFields, s, /*every_field_required=*/false) == nullptr;
  if (!ok) return std::unexpected("sozlamalarda noto'g'ri turdagi qiymat");
  return s;
}

Json settings_to_json(const Settings& s) { return record_json(s, kSettingsFields); }

std::string settings_file_text(const Settings& s) {
  return settings_to_json(s).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::filesystem::path settings_path(const App& app) { return config_dir(app.folders()) / "settings.json"; }

Settings default_settings(const App& app) {
  Settings s;
  s.save_dir = default_save_dir(app.folders());
  s.export_dir = path_text(default_export_dir(app.folders()));
  return s;
}

Settings load_settings(const App& app) {
  auto text = read_text_file(settings_path(app), kMaxConfigBytes);
  if (!text) return default_settings(app);
  auto s = settings_from_text(*text);
  if (!s) return default_settings(app);
  // A token in the credential store wins; one still in the file (written
  // before tokens moved out of it) keeps working until the next save.
  if (auto stored = app.desktop().credentials.get_token(); stored && *stored) {
    s->server_token = **stored;
  }
  return *s;
}

Status save_settings(const App& app, const Settings& s) {
  // The token never reaches the file. When the credential store refuses it,
  // the save fails rather than leave the secret in readable form. The store
  // is asked only to change what it holds, so a desktop without one still
  // saves every other setting.
  auto& store = app.desktop().credentials;
  const auto stored = store.get_token();
  const bool held = stored && *stored;
  Status token;
  if (s.server_token.empty()) {
    if (held) token = store.delete_token();
  } else if (!held || **stored != s.server_token) {
    token = store.set_token(s.server_token);
  }
  if (!token) return std::unexpected(token.error());
  Settings on_disk = s;
  on_disk.server_token.clear();
  const auto path = settings_path(app);
  // A file replaced unread (one ill-typed value voids it all; one too large
  // is not read) is kept beside the new one, so the values in it are not lost.
  if (auto there = file_info(path); there && there->kind == FileKind::regular) {
    auto old = read_text_file(path, kMaxConfigBytes);
    if (!old || !settings_from_text(*old)) {
      auto backup = path;
      backup += ".bak";
      if (auto b = copy_file_atomic(path, backup); !b) return std::unexpected(os_error_text(b.error()));
    }
  }
  auto written = write_file_atomic(path, settings_file_text(on_disk));
  if (!written) return std::unexpected(os_error_text(written.error()));
  return {};
}

void apply_autostart(const App& app, bool enabled) {
  auto& autostart = app.desktop().autostart;
  (void)(enabled ? autostart.enable() : autostart.disable());
}

Json get_settings(const App& app) {
  Settings s = load_settings(app);
  if (is_trim_empty(s.export_dir)) s.export_dir = path_text(default_export_dir(app.folders()));
  return settings_to_json(s);
}

Status set_capture_mode(const App& app, const std::string& mode) {
  if (mode != "region" && mode != "window" && mode != "fullscreen") {
    return std::unexpected("noma'lum rejim: " + clip_text(mode));
  }
  Settings s = load_settings(app);
  s.capture_mode = mode;
  return save_settings(app, s);
}

}  // namespace ostrel
