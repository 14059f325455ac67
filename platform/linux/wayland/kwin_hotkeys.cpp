// Hotkeys on KWin through KGlobalAccel's D-Bus service (which KWin hosts):
// an action per chord in a component of our own, its shortcut set as given
// (no loading of one remembered from before), heard as the component's
// globalShortcutPressed / Released signals. A chord another component holds
// is not given to us: the shortcut set comes back without it.
#include <gdk/gdkkeysyms.h>

#include <cctype>

#include "core/common/trace.h"
#include "platform/accelerator.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

constexpr char kService[] = "org.kde.kglobalaccel";
constexpr char kComponent[] = "com.maralvetisko.ostrel";
constexpr int32_t kShift = 0x02000000, kControl = 0x04000000, kAlt = 0x08000000, kMeta = 0x10000000,
                  kKeypad = 0x20000000;
// setShortcut's flags: this is the shortcut in use, and not one to load.
constexpr uint32_t kSetPresent = 2, kNoAutoloading = 4;

// Qt's key code for an X keysym, 0 for one without.
int32_t qt_key(unsigned long sym) {
  if (sym >= 0x20 && sym <= 0x7e) return int32_t(std::toupper(int(sym)));
  if (sym >= GDK_KEY_F1 && sym <= GDK_KEY_F24) return 0x01000030 + int32_t(sym - GDK_KEY_F1);
  if (sym >= GDK_KEY_KP_0 && sym <= GDK_KEY_KP_9) return kKeypad | int32_t('0' + (sym - GDK_KEY_KP_0));
  static constexpr std::pair<unsigned long, int32_t> kNamed[] = {
      {GDK_KEY_Escape, 0x01000000},      {GDK_KEY_Tab, 0x01000001},
      {GDK_KEY_BackSpace, 0x01000003},   {GDK_KEY_Return, 0x01000004},
      {GDK_KEY_KP_Enter, kKeypad | 0x01000005},
      {GDK_KEY_Insert, 0x01000006},      {GDK_KEY_Delete, 0x01000007},
      {GDK_KEY_Pause, 0x01000008},       {GDK_KEY_Print, 0x01000009},
      {GDK_KEY_Home, 0x01000010},        {GDK_KEY_End, 0x01000011},
      {GDK_KEY_Left, 0x01000012},        {GDK_KEY_Up, 0x01000013},
      {GDK_KEY_Right, 0x01000014},       {GDK_KEY_Down, 0x01000015},
      {GDK_KEY_Prior, 0x01000016},       {GDK_KEY_Next, 0x01000017},
      {GDK_KEY_Caps_Lock, 0x01000024},   {GDK_KEY_Num_Lock, 0x01000025},
      {GDK_KEY_Scroll_Lock, 0x01000026}, {GDK_KEY_KP_Add, kKeypad | '+'},
      {GDK_KEY_KP_Subtract, kKeypad | '-'}, {GDK_KEY_KP_Multiply, kKeypad | '*'},
      {GDK_KEY_KP_Divide, kKeypad | '/'}, {GDK_KEY_KP_Decimal, kKeypad | '.'},
      {GDK_KEY_KP_Equal, kKeypad | '='}, {GDK_KEY_AudioLowerVolume, 0x01000070},
      {GDK_KEY_AudioMute, 0x01000071},   {GDK_KEY_AudioRaiseVolume, 0x01000072},
      {GDK_KEY_AudioPlay, 0x01000080},   {GDK_KEY_AudioStop, 0x01000081},
      {GDK_KEY_AudioPrev, 0x01000082},   {GDK_KEY_AudioNext, 0x01000083},
      {GDK_KEY_AudioPause, 0x01000085},
  };
  for (const auto& [s, q] : kNamed)
    if (s == sym) return q;
  return 0;
}

// The action's id as KGlobalAccel takes it: component, action and their
// names as shown in the desktop's shortcut settings.
GVariant* action_id(const std::string& action, const std::string& accelerator) {
  const gchar* parts[] = {kComponent, action.c_str(), "Ostrel", accelerator.c_str(), nullptr};
  return g_variant_new_strv(parts, 4);
}

GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
               const GVariantType* reply, std::string& error) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, kService, path, iface, method, args, reply, G_DBUS_CALL_FLAGS_NONE,
                                            5000, nullptr, &err);
  if (!r) {
    g_dbus_error_strip_remote_error(err);
    error = std::string("KGlobalAccel: ") + err->message;
    g_error_free(err);
  }
  return r;
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
               gpointer data) {
  auto* hk = static_cast<KGlobalAccelHotkeys*>(data);
  const gchar *component = nullptr, *action = nullptr;
  gint64 timestamp = 0;
  g_variant_get(params, "(&s&sx)", &component, &action, &timestamp);
  const bool press = std::string_view(signal) == "globalShortcutPressed";
  for (auto& b : hk->bindings) {
    if (b.action != action) continue;
    if (press) trace_mark("hotkey event");
    // The handler may re-register (and so replace bindings): call a copy.
    HotkeyHandler handler = b.handler;
    handler(press ? KeyState::Pressed : KeyState::Released);
    return;
  }
}

}  // namespace

KGlobalAccelHotkeys::KGlobalAccelHotkeys() { bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

KGlobalAccelHotkeys::~KGlobalAccelHotkeys() {
  (void)unregister_all();
  if (bus) {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_object_unref(bus);
  }
}

bool KGlobalAccelHotkeys::listen(std::string& error) {
  if (subscription) return true;
  GVariant* r = call(bus, "/kglobalaccel", "org.kde.KGlobalAccel", "getComponent", g_variant_new("(s)", kComponent),
                     G_VARIANT_TYPE("(o)"), error);
  if (!r) return false;
  const gchar* path = nullptr;
  g_variant_get(r, "(&o)", &path);
  // Both signals, told apart by name; the component's path is ours alone.
  subscription = g_dbus_connection_signal_subscribe(bus, nullptr, "org.kde.kglobalaccel.Component", nullptr, path,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  g_variant_unref(r);
  return true;
}

Status KGlobalAccelHotkeys::unregister_all() {
  Status result;
  while (!bindings.empty()) {
    const Binding last = bindings.back();
    if (auto removed = unregister_action(last.action, last.accelerator); !removed) result = removed;
  }
  return result;
}

Status KGlobalAccelHotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler handler) {
  auto acc = parse_accelerator(accelerator);
  if (!acc) return std::unexpected(acc.error());
  int32_t key = qt_key(keysym_for_code(acc->code));
  if (!key) return std::unexpected("unsupported key `" + acc->code + "` for a global hotkey");
  if (acc->modifiers & kModShift) key |= kShift;
  if (acc->modifiers & kModControl) key |= kControl;
  if (acc->modifiers & kModAlt) key |= kAlt;
  if (acc->modifiers & kModSuper) key |= kMeta;
  if (!bus) return std::unexpected(std::string("KGlobalAccel: D-Bus sessiyasi yo'q"));
  // Named by the chord: a run that ended without removing its actions left
  // the same one, which this takes over.
  const std::string action = "chord-" + std::to_string(key);
  for (const auto& b : bindings)
    if (b.action == action) return std::unexpected("HotKey already registered: " + accelerator);
  std::string error;
  GVariant* r = call(bus, "/kglobalaccel", "org.kde.KGlobalAccel", "doRegister",
                     g_variant_new("(@as)", action_id(action, accelerator)), nullptr, error);
  if (!r) return std::unexpected(error);
  g_variant_unref(r);
  // The component exists once it has an action.
  if (!listen(error)) return std::unexpected(error);
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&keys, "i", key);
  r = call(bus, "/kglobalaccel", "org.kde.KGlobalAccel", "setShortcut",
           g_variant_new("(@asaiu)", action_id(action, accelerator), &keys, kSetPresent | kNoAutoloading),
           G_VARIANT_TYPE("(ai)"), error);
  if (!r) return std::unexpected(error);
  bool given = false;
  GVariantIter* it = nullptr;
  g_variant_get(r, "(ai)", &it);
  for (int32_t k; g_variant_iter_loop(it, "i", &k);) given = given || k == key;
  g_variant_iter_free(it);
  g_variant_unref(r);
  bindings.push_back({action, accelerator, std::move(handler)});
  if (!given) {
    // Another component holds the chord: ours stays without one until removed.
    (void)unregister_action(action, accelerator);
    return std::unexpected("HotKey already registered: " + accelerator);
  }
  return {};
}

Status KGlobalAccelHotkeys::unregister_action(const std::string& action, const std::string& accelerator) {
  std::erase_if(bindings, [&](const Binding& b) { return b.action == action; });
  std::string error;
  GVariant* r = call(bus, "/kglobalaccel", "org.kde.KGlobalAccel", "unRegister",
                     g_variant_new("(@as)", action_id(action, accelerator)), nullptr, error);
  if (!r) return std::unexpected(error);
  g_variant_unref(r);
  return {};
}

}  // namespace ostrel
