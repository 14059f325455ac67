/*
 * Registers two global hotkeys in one pass, keeps the outcome as a report, and starts a capture
 * when one is pressed. Every pass drops all earlier registrations, tries both accelerators, then
 * stores the report and emits it as an event. A change of one hotkey runs such a pass with the new
 * value first and is saved only if that hotkey registered; otherwise a second pass puts the loaded
 * settings back.
 */
#include "core/hotkeys/hotkeys.h"

#include "core/capture/capture.h"
#include "core/common/json_record.h"
#include "core/common/text.h"

namespace ostrel {
namespace {

// One hotkey of a pass: register it (unless trim-empty), log, and describe.
HotkeyStatus register_one(const App& app, HotkeyRole role, const std::string& accelerator, const char* which,
                          HotkeyHandler handler) {
  // An empty accelerator means the hotkey is off, which counts as ok with no error, so clearing
  // one passes the check in set_slot.
  if (is_trim_empty(accelerator)) return {"", true, std::nullopt};
  auto r = app.desktop().hotkeys.register_hotkey_for(role, accelerator, std::move(handler));
  if (r) {
    diag(std::string("hotkey (") + which + ") ro'yxatga olindi: " + clip_text(accelerator));
    return {accelerator, true, std::nullopt, app.desktop().hotkeys.binding_note(role)};
  }
  diag(std::string("hotkey (") + which + ") '" + clip_text(accelerator) + "': " + clip_text(r.error(), 200));
  return {accelerator, false, describe_hotkey_error(accelerator, r.error())};
}

// set_hotkey and set_hotkey_last_region differ only in which slot they touch.
struct Slot {
  std::string Settings::*own;
  std::string Settings::*other;
  HotkeyStatus HotkeyStatusReport::*status;
  const char* refusal;
};

// Tries the new value by registering it before anything is written, so a combination that fails to
// register never reaches the saved settings. Only this slot's error decides: a failure of the
// other hotkey shows in the report but does not block the change.
Status set_slot(const App& app, const std::string& hotkey, const Slot& slot) {
  const Settings loaded = load_settings(app);
  // Empty is exempt, so both hotkeys can be off at once.
  if (!is_trim_empty(hotkey) && hotkey == loaded.*slot.other) return std::unexpected(slot.refusal);
  Settings copy = loaded;
  copy.*slot.own = hotkey;
  HotkeyStatusReport report = register_hotkeys(app, copy);
  // The pass has already dropped the old hotkey, so the loaded value is put back and registered
  // again; the second pass also replaces the stored report of the failed try.
  if (auto error = (report.*slot.status).error) {
    copy.*slot.own = loaded.*slot.own;
    register_hotkeys(app, copy);
    return std::unexpected(*error);
  }
  return save_settings(app, copy);
}

const char* key_state_text(KeyState s) { return s == KeyState::Pressed ? "Pressed" : "Released"; }

}  // namespace

HotkeyStatusReport register_hotkeys(const App& app, const Settings& s) {
  (void)app.desktop().hotkeys.unregister_all();
  HotkeyStatusReport report;
  // The handler outlives this call, so it holds its own copy of app rather than the reference.
  report.new_region = register_one(app, HotkeyRole::NewRegion, s.hotkey, "yangi region",
                                   [app](KeyState st) { on_new_region_hotkey(app, st); });
  report.last_region = register_one(app, HotkeyRole::LastRegion, s.hotkey_last_region, "oxirgi region",
                                    [app](KeyState st) { on_last_region_hotkey(app, st); });
  app.stores().hotkey_status.set(report);
  app.emit("ostrel://hotkey-status", hotkey_report_to_json(report));
  return report;
}

std::string describe_hotkey_error(const std::string& a, const std::string& failure) {
  const std::string l = to_lower_ascii(failure);
  // The page's text is quoted by its start only, however long it is.
  const std::string quoted = "«" + clip_text(a) + "»";
  // The needles are lower case because they are sought in the lowered failure text; PrintScreen is
  // sought in the accelerator as written, so its spelling must match exactly.
  if (l.find("already registered") != std::string::npos) {
    if (a.find("PrintScreen") != std::string::npos) {
      return quoted +
             " ni boshqa dastur band qilib turibdi — PrintScreen'ni odatda Lightshot, Greenshot, "
             "OneDrive, Dropbox yoki Yandex Disk ushlab turadi. O'shani chiqing (tray'dan Exit) yoki "
             "boshqa kombinatsiya tanlang.";
    }
    return quoted +
           " kombinatsiyasini boshqa dastur (yoki tizim) band qilib turibdi — Sozlamalar → Capture "
           "bo'limida boshqa kombinatsiya tanlang.";
  }
  if (l.find("couldn't recognize") != std::string::npos || l.find("unsupported") != std::string::npos) {
    return quoted + " — bu klavishani global hotkey sifatida ishlatib bo'lmaydi. Boshqa kombinatsiya tanlang.";
  }
  return quoted + " ro'yxatga olinmadi: " + clip_text(failure, 200);
}

Json hotkey_report_to_json(const HotkeyStatusReport& r) {
  constexpr std::tuple kStatusFields{
      Field{"accelerator", &HotkeyStatus::accelerator},
      Field{"ok", &HotkeyStatus::ok},
      Field{"error", &HotkeyStatus::error},
  };
  // The note only where a desktop gives one: the report keeps its shape elsewhere.
  auto one = [&](const HotkeyStatus& s) {
    Json j = record_json(s, kStatusFields);
    if (s.note) j["note"] = *s.note;
    return j;
  };
  return Json{{"new_region", one(r.new_region)}, {"last_region", one(r.last_region)}};
}

Status set_hotkey(const App& app, const std::string& hotkey) {
  return set_slot(app, hotkey,
                  {&Settings::hotkey, &Settings::hotkey_last_region, &HotkeyStatusReport::new_region,
                   "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band"});
}

Status set_hotkey_last_region(const App& app, const std::string& hotkey) {
  return set_slot(app, hotkey,
                  {&Settings::hotkey_last_region, &Settings::hotkey, &HotkeyStatusReport::last_region,
                   "Bu klavisha kombinatsiyasi 'Yangi region' hotkeyiga band"});
}

// Leaves the settings and the stored report as they are, so resume_hotkeys can register from the
// settings again.
void suspend_hotkeys(const App& app) { (void)app.desktop().hotkeys.unregister_all(); }

void resume_hotkeys(const App& app) { register_hotkeys(app, load_settings(app)); }

void on_new_region_hotkey(const App& app, KeyState state) {
  diag(std::string("hotkey (yangi region) bosildi: ") + key_state_text(state));
  // The handler gets releases too; acting on them would start a second capture for one key press.
  if (state != KeyState::Pressed) return;
  if (auto r = start_capture(app, CaptureTrigger::NewRegionHotkey); !r) {
    diag("capture (yangi region) xato: " + r.error());
  }
}

void on_last_region_hotkey(const App& app, KeyState state) {
  diag(std::string("hotkey (oxirgi region) bosildi: ") + key_state_text(state));
  if (state != KeyState::Pressed) return;
  if (auto r = start_last_region_capture(app); !r) diag("capture (oxirgi region) xato: " + r.error());
}

}  // namespace ostrel
