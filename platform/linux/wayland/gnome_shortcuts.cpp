// GNOME keeps the keys to itself and its 43 portal has no GlobalShortcuts:
// with the user's consent, Ostrel adds two of GNOME's own custom shortcuts
// running its command line, and removes exactly those again. The user's
// other custom shortcuts are kept as they are.
#include <gio/gio.h>

#include <algorithm>

#include "platform/linux/wayland/gnome.h"

namespace ostrel {
namespace {

// This schema has one fixed path and holds the list of custom shortcut paths, while kCustom below
// describes a single entry and can be opened only with a path.
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kBase = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// One shortcut that Ostrel may own. The id becomes part of the settings path, so changing it would
// strand entries already stored under the old one.
struct Slot {
  const char* id;
  HotkeyRole role;
  const char* args;
  const char* key;  // the page's accelerator field
};
// register_hotkey_for picks a slot by position, so NewRegion has to stay first and LastRegion
// second.
constexpr Slot kSlots[] = {
    {"ostrel-new-region", HotkeyRole::NewRegion, "--capture region", "new_region"},
    {"ostrel-last-region", HotkeyRole::LastRegion, "--last-region", "last_region"},
};

// GSettings paths must start and end with a slash: "ostrel-last-region" gives
// ".../custom-keybindings/ostrel-last-region/".
std::string path_of(const std::string& id) { return kBase + id + "/"; }

// Looks the schema up first, because GLib aborts the whole program when settings are opened on a
// schema that is not installed. Null means it is missing; otherwise the caller owns the result and
// must unref it.
GSettings* settings_at(const char* schema, const std::string& path = "") {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* s = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
  if (!s) return nullptr;
  GSettings* out = g_settings_new_full(s, nullptr, path.empty() ? nullptr : path.c_str());
  g_settings_schema_unref(s);
  return out;
}

std::vector<std::string> listed_paths(GSettings* keys) {
  gchar** paths = g_settings_get_strv(keys, "custom-keybindings");
  std::vector<std::string> out;
  for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
  g_strfreev(paths);
  return out;
}

// Quoted only when it has to be: the entry stays readable in GNOME's settings.
std::string quoted_program(const std::string& program) {
  // An empty program counts as not plain and comes out as a pair of quotes, so the arguments after
  // it do not slide into its place. "/usr/bin/ostrel" stays as it is, "/opt/my apps/ostrel" gets
  // quoted.
  const bool plain = !program.empty() && std::all_of(program.begin(), program.end(), [](char c) {
    return g_ascii_isalnum(c) || std::string_view("/._-+").find(c) != std::string_view::npos;
  });
  if (plain) return program;
  gchar* q = g_shell_quote(program.c_str());
  std::string out = q;
  g_free(q);
  return out;
}

// GNOME's own screenshot keys win over a custom shortcut of the same chord:
// what to do about it, or "" when the chord is free.
std::string taken_by_gnome(const std::string& binding) {
  // Without GNOME Shell's schema there is nothing to clash with, so the chord counts as free.
  GSettings* shell = settings_at("org.gnome.shell.keybindings");
  if (!shell) return "";
  std::string key;
  for (const char* name : {"show-screenshot-ui", "screenshot", "screenshot-window"}) {
    gchar** bound = g_settings_get_strv(shell, name);
    for (gchar** b = bound; b && *b; ++b)
      if (binding == *b) key = name;
    g_strfreev(bound);
  }
  g_object_unref(shell);
  if (key.empty()) return "";
  return binding + " GNOME'ning o'z skrinshot tugmasi (" + key +
         "): u ishlashi uchun GNOME Sozlamalari → Klaviatura → Qisqa tugmalar → Skrinshot bo'limida o'sha tugmani "
         "o'zgartiring yoki Ostrel'ga boshqa kombinatsiya tanlang.";
}

}  // namespace

// Bindings are compared as plain text further down, so a chord has to pass through here before it
// is stored or looked up.
std::expected<std::string, std::string> gnome_accelerator(const std::string& accelerator) {
  auto key = key_chord(accelerator);
  if (!key) return std::unexpected(key.error());
  return key->text({"<Super>", "<Alt>", "<Control>", "<Shift>"});
}

bool gnome_shortcuts_available() {
  GSettings* keys = settings_at(kMediaKeys);
  if (keys) g_object_unref(keys);
  // The pointer is only tested against null here; the object behind it has already been released.
  return keys != nullptr;
}

std::vector<GnomeShortcut> gnome_shortcuts_read() {
  std::vector<GnomeShortcut> out;
  GSettings* keys = settings_at(kMediaKeys);
  if (!keys) return out;
  const auto listed = listed_paths(keys);
  g_object_unref(keys);
  for (const auto& slot : kSlots) {
    // GNOME acts only on entries named in the list, so values left at an unlisted path do not
    // count as a shortcut.
    if (std::find(listed.begin(), listed.end(), path_of(slot.id)) == listed.end()) continue;
    GSettings* one = settings_at(kCustom, path_of(slot.id));
    if (!one) continue;
    gchar* command = g_settings_get_string(one, "command");
    gchar* binding = g_settings_get_string(one, "binding");
    out.push_back({slot.id, command, binding});
    g_free(command);
    g_free(binding);
    g_object_unref(one);
  }
  return out;
}

// Takes the full wanted state, not a change: a slot that is missing from it or has an empty
// binding is removed, and an empty vector removes both.
Status gnome_shortcuts_write(const std::vector<GnomeShortcut>& wanted) {
  GSettings* keys = settings_at(kMediaKeys);
  if (!keys) return std::unexpected(std::string("GNOME qisqa tugmalar sozlamasi (") + kMediaKeys + ") o'rnatilmagan");
  auto listed = listed_paths(keys);
  // Entries are filled in before the list naming them is set, so a new path does not appear there
  // ahead of its command and binding.
  for (const auto& slot : kSlots) {
    const std::string path = path_of(slot.id);
    auto it = std::find_if(wanted.begin(), wanted.end(), [&](const GnomeShortcut& s) { return s.id == slot.id; });
    GSettings* one = settings_at(kCustom, path);
    if (!one) continue;
    if (it == wanted.end() || it->binding.empty()) {
      // Reset drops the stored values back to the schema's defaults, leaving nothing behind at the
      // path.
      for (const char* key : {"name", "command", "binding"}) g_settings_reset(one, key);
      std::erase(listed, path);
    } else {
      g_settings_set_string(one, "name", hotkey_title(slot.role));
      g_settings_set_string(one, "command", it->command.c_str());
      g_settings_set_string(one, "binding", it->binding.c_str());
      // Rebinding keeps the entry's place in the list; appending without this check would list the
      // path twice.
      if (std::find(listed.begin(), listed.end(), path) == listed.end()) listed.push_back(path);
    }
    g_object_unref(one);
  }
  // These pointers borrow from the strings in `listed`, which must not change until the list is
  // set. The closing null marks the end, and alone it makes a valid empty list.
  std::vector<const gchar*> strv;
  for (const auto& p : listed) strv.push_back(p.c_str());
  strv.push_back(nullptr);
  g_settings_set_strv(keys, "custom-keybindings", strv.data());
  g_object_unref(keys);
  // GSettings queues its writes, so a process ending soon after could lose them without this wait.
  g_settings_sync();  // written before the page asks again
  return {};
}

// Without "bind" this only reports; true writes the slots whose fields are filled, and false
// passes an empty set, which removes both. Null tells the caller that GNOME's schema is absent.
Json gnome_shortcuts_operation(const std::string& program, const Json& args) {
  if (!gnome_shortcuts_available()) return Json(nullptr);
  std::string error;
  if (args.contains("bind")) {
    std::vector<GnomeShortcut> wanted;
    if (args["bind"].get<bool>()) {
      for (const auto& slot : kSlots) {
        const std::string acc = args.value(slot.key, "");
        // A cleared field leaves its slot out of `wanted`, so the write below removes that
        // shortcut.
        if (acc.empty()) continue;
        auto binding = gnome_accelerator(acc);
        if (!binding) {
          error = "«" + acc + "» GNOME qisqa tugmasiga aylanmadi: " + binding.error();
          continue;
        }
        // Only the program is quoted, since the arguments must stay separate words:
        // "/usr/bin/ostrel --capture region".
        wanted.push_back({slot.id, quoted_program(program) + " " + slot.args, *binding});
      }
    }
    if (auto written = gnome_shortcuts_write(wanted); !written) error = written.error();
  }
  // Read back from the settings, so the status tells what is stored even after a failed write.
  const auto now = gnome_shortcuts_read();
  std::string status;
  std::string clashes;
  for (const auto& s : now) {
    status += (status.empty() ? "" : "; ") + s.binding + " → " + s.command;
    if (const std::string clash = taken_by_gnome(s.binding); !clash.empty()) clashes += " " + clash;
  }
  status = now.empty() ? "GNOME qisqa tugmalarida Ostrel yo'q: tugmalar ishlamaydi."
                       : "GNOME qisqa tugmalari ishlatilmoqda: " + status + "." + clashes;
  if (!error.empty()) status = error + " " + status;
  // One listed entry is enough for "bound" to be true.
  return Json{{"bound", !now.empty()}, {"status", status}};
}

// Moves an existing entry to the new chord but does not create one, as adding entries is left to
// gnome_shortcuts_operation. The final verdict comes from register_hotkey, which reads the
// settings again.
Status GnomeHotkeys::register_hotkey_for(HotkeyRole role, const std::string& accelerator, HotkeyHandler handler) {
  auto binding = gnome_accelerator(accelerator);
  if (!binding) return std::unexpected(binding.error());
  // Both slots are read and handed back to the write together; passing just the changed one would
  // delete the other.
  auto mine = gnome_shortcuts_read();
  const char* id = kSlots[role == HotkeyRole::NewRegion ? 0 : 1].id;
  auto it = std::find_if(mine.begin(), mine.end(), [&](const GnomeShortcut& s) { return s.id == id; });
  // A key GNOME itself holds is refused before Ostrel's entry changes: the
  // settings keep the old key then, and so does the entry.
  if (it != mine.end() && it->binding != *binding && taken_by_gnome(*binding).empty()) {
    it->binding = *binding;
    if (auto written = gnome_shortcuts_write(mine); !written) return std::unexpected(written.error());
  }
  return register_hotkey(accelerator, std::move(handler));
}

// Nothing is grabbed here: it succeeds when one of Ostrel's entries already carries the chord. The
// handler is dropped, because a key press makes GNOME run the stored command instead of calling
// into this process.
Status GnomeHotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler) {
  auto binding = gnome_accelerator(accelerator);
  if (!binding) return std::unexpected(binding.error());
  for (const auto& s : gnome_shortcuts_read())
    if (s.binding == *binding) {
      // A matching entry is not enough, since GNOME's own screenshot key would take the press
      // first.
      const std::string clash = taken_by_gnome(*binding);
      if (clash.empty()) return {};
      return std::unexpected(clash);
    }
  return std::unexpected(
      "GNOME klavishalarni dasturlarga bermaydi — Sozlamalar → Capture bo'limidagi «GNOME qisqa tugmalariga "
      "qo'shish» tugmasi " + *binding + " ni GNOME'ning o'z qisqa tugmasi qiladi");
}

}  // namespace ostrel
