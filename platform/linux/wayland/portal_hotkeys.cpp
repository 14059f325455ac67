// Hotkeys through the XDG GlobalShortcuts portal, where the installed portal
// has a backend for it (a newer GNOME, Hyprland…): one session, both hotkeys
// bound by one BindShortcuts with the configured chords as the preferred
// triggers; the desktop, or the user in its dialog, picks the keys, heard as
// Activated / Deactivated. The portal answers after the registration pass
// has reported: once it has, the pass runs again to say what was bound. A
// refused bind leaves the keys to the fallback for the rest of the run.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "core/common/text.h"
#include "core/common/trace.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";

struct Shortcut {
  const char* id;
  HotkeyRole role;
};
constexpr Shortcut kShortcutsOf[] = {
    {"new-region", HotkeyRole::NewRegion},
    {"last-region", HotkeyRole::LastRegion},
};
const Shortcut& shortcut_of(HotkeyRole role) { return kShortcutsOf[role == HotkeyRole::NewRegion ? 0 : 1]; }

std::string new_token() {
  static std::atomic<unsigned> serial{0};
  return "ostrel" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// Where the portal puts the Request (or Session) of a call made with this token.
std::string predicted_path(GDBusConnection* bus, const char* kind, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  sender.erase(0, 1);  // ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/" + kind + "/" + sender + "/" + token;
}

// A call answered by its Request's Response; `done` gets the code and the
// results (null when the call itself failed, `error` saying why).
struct Pending {
  PortalHotkeys* owner;
  guint subscription = 0;
  void (*done)(PortalHotkeys&, guint32 code, GVariant* results, const std::string& error);
  // Freed once both the call's return and the answer are here, in either order.
  bool returned = false, answered = false;
};

void finish(Pending* p, guint32 code, GVariant* results, const std::string& error) {
  if (p->answered) return;
  p->answered = true;
  g_dbus_connection_signal_unsubscribe(p->owner->bus, p->subscription);
  p->done(*p->owner, code, results, error);
}

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
  guint32 code = 2;  // a reply of another shape counts as ended
  GVariant* results = nullptr;
  if (g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(params, "(u@a{sv})", &code, &results);
  else results = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
  auto* p = static_cast<Pending*>(data);
  finish(p, code, results, "");
  g_variant_unref(results);
  if (p->returned) delete p;
}

void on_called(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->returned = true;
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
  if (r) {
    g_variant_unref(r);
  } else {
    g_dbus_error_strip_remote_error(e);
    finish(p, 2, nullptr, e->message);
    g_error_free(e);
  }
  if (p->answered) delete p;
}

// `args` ends with the options vardict, given here with its handle_token.
void ask(PortalHotkeys& owner, const char* method, GVariantBuilder* args, GVariantBuilder* options,
         const std::string& token, void (*done)(PortalHotkeys&, guint32, GVariant*, const std::string&)) {
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add_value(args, g_variant_builder_end(options));
  auto* p = new Pending{&owner, 0, done};
  // Subscribed before the call: the answer may come before the call returns.
  p->subscription = g_dbus_connection_signal_subscribe(
      owner.bus, kPortal, "org.freedesktop.portal.Request", "Response",
      predicted_path(owner.bus, "request", token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, p,
      nullptr);
  trace_mark(std::string("portal ") + method + " asked");
  g_dbus_connection_call(owner.bus, kPortal, kPortalPath, kShortcuts, method, g_variant_builder_end(args),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_called, p);
}

void bound(PortalHotkeys& h, guint32 code, GVariant* results, const std::string& error) {
  if (code != 0) return h.refuse(code, error);
  h.triggers.clear();
  GVariant* list = results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
  if (list) {
    h.take_triggers(list);
    g_variant_unref(list);
  }
  h.state = PortalHotkeys::State::Bound;
  h.answer();
}

void created(PortalHotkeys& h, guint32 code, GVariant* results, const std::string& error) {
  // A string in the portal's documentation, an object path in some portals.
  GVariant* handle = code == 0 ? g_variant_lookup_value(results, "session_handle", nullptr) : nullptr;
  if (handle && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                 g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)))
    h.session = g_variant_get_string(handle, nullptr);
  if (handle) g_variant_unref(handle);
  if (h.session.empty()) return h.refuse(code ? code : 2, error);
  const char* session = h.session.c_str();
  GVariantBuilder args, options, list;
  g_variant_builder_init(&args, G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add(&args, "o", session);
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, trigger] : h.asked) {
    const auto* s = &kShortcutsOf[0];
    for (const auto& k : kShortcutsOf)
      if (id == k.id) s = &k;
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(hotkey_title(s->role)));
    g_variant_builder_add(&info, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    g_variant_builder_add(&list, "(s@a{sv})", id.c_str(), g_variant_builder_end(&info));
  }
  g_variant_builder_add_value(&args, g_variant_builder_end(&list));
  g_variant_builder_add(&args, "s", "");
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  ask(h, "BindShortcuts", &args, &options, new_token(), bound);
}

void on_shortcut_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
                        gpointer data) {
  auto& h = *static_cast<PortalHotkeys*>(data);
  const std::string name = signal;
  if (name == "ShortcutsChanged") {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const char* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
    if (h.session == session) {
      h.take_triggers(list);
      h.answer();
    }
    g_variant_unref(list);
    return;
  }
  if (name != "Activated" && name != "Deactivated") return;
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char *session = nullptr, *id = nullptr;
  guint64 timestamp = 0;
  GVariant* options = nullptr;
  g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
  g_variant_unref(options);
  if (h.session != session || h.state != PortalHotkeys::State::Bound) return;
  const bool press = name == "Activated";
  for (const auto& w : h.wanted) {
    if (w.id != id) continue;
    if (press) trace_mark("hotkey event");
    // The handler may register again (and so replace `wanted`): call a copy.
    HotkeyHandler handler = w.handler;
    handler(press ? KeyState::Pressed : KeyState::Released);
    return;
  }
}

gboolean on_sync(gpointer data) {
  auto& h = *static_cast<PortalHotkeys*>(data);
  h.sync_source = 0;
  h.sync();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::expected<std::string, std::string> portal_trigger(const std::string& accelerator) {
  auto key = key_chord(accelerator);
  if (!key) return std::unexpected(key.error());
  return key->text({"LOGO+", "ALT+", "CTRL+", "SHIFT+"});
}

PortalHotkeys::PortalHotkeys(std::unique_ptr<Hotkeys> fallback, std::string advice)
    : fallback(std::move(fallback)), advice(std::move(advice)) {
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus)
    signals = g_dbus_connection_signal_subscribe(bus, kPortal, kShortcuts, nullptr, kPortalPath, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut_signal, this, nullptr);
}

PortalHotkeys::~PortalHotkeys() {
  if (sync_source) g_source_remove(sync_source);
  if (bus) {
    g_dbus_connection_signal_unsubscribe(bus, signals);
    g_object_unref(bus);
  }
}

Status PortalHotkeys::unregister_all() {
  // The session stays: keys put away while the settings page records a new
  // one come back unchanged, without asking the desktop again.
  wanted.clear();
  return fallback->unregister_all();
}

Status PortalHotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler handler) {
  // The core always says which hotkey it registers.
  return register_hotkey_for(HotkeyRole::NewRegion, accelerator, std::move(handler));
}

Status PortalHotkeys::register_hotkey_for(HotkeyRole role, const std::string& accelerator, HotkeyHandler handler) {
  if (state == State::Refused) return fallback->register_hotkey_for(role, accelerator, std::move(handler));
  auto trigger = portal_trigger(accelerator);
  if (!trigger) return std::unexpected(trigger.error());
  const std::string id = shortcut_of(role).id;
  std::erase_if(wanted, [&](const Wanted& w) { return w.id == id; });
  wanted.push_back({id, *trigger, std::move(handler)});
  // Both of a pass are bound together, once it has registered them.
  if (!sync_source) sync_source = g_idle_add(on_sync, this);
  return {};
}

std::optional<std::string> PortalHotkeys::binding_note(HotkeyRole role) {
  if (state == State::Refused) return fallback->binding_note(role);
  const std::string id = shortcut_of(role).id;
  auto w = std::find_if(wanted.begin(), wanted.end(), [&](const Wanted& x) { return x.id == id; });
  auto a = asked.find(id);
  if (state != State::Bound || w == wanted.end() || a == asked.end() || a->second != w->trigger)
    return "GlobalShortcuts portali orqali so'raldi — tizim javobini kutmoqda.";
  auto t = triggers.find(id);
  if (t == triggers.end() || t->second.empty())
    return "GlobalShortcuts portali bog'ladi, lekin tizim unga tugma bermadi — tizimning qisqa tugmalar "
           "sozlamasida tugma bering.";
  return "GlobalShortcuts portali orqali: " + t->second + ".";
}

void PortalHotkeys::sync() {
  if (state == State::Refused || state == State::Binding || !bus) return;
  std::map<std::string, std::string> want;
  for (const auto& w : wanted) want[w.id] = w.trigger;
  if (state == State::Bound && want == asked) return;
  // A changed set is bound in a session of its own: not every portal binds
  // a session's shortcuts twice.
  close();
  asked = want;
  triggers.clear();
  if (want.empty()) return answer();
  state = State::Binding;
  const std::string token = new_token();
  GVariantBuilder args, options;
  g_variant_builder_init(&args, G_VARIANT_TYPE_TUPLE);
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  ask(*this, "CreateSession", &args, &options, token, created);
}

void PortalHotkeys::take_triggers(GVariant* list) {
  GVariantIter it;
  g_variant_iter_init(&it, list);
  const char* id = nullptr;
  GVariant* info = nullptr;
  while (g_variant_iter_loop(&it, "(&s@a{sv})", &id, &info)) {
    const char* trigger = nullptr;
    triggers[id] = g_variant_lookup(info, "trigger_description", "&s", &trigger) && trigger ? trigger : "";
  }
}

void PortalHotkeys::refuse(guint32 code, const std::string& error) {
  close();
  state = State::Refused;
  std::string text = code == 1 ? "Qisqa tugmalarni GlobalShortcuts portali orqali bog'lash bekor qilindi"
                               : "GlobalShortcuts portali qisqa tugmalarni bog'lamadi";
  if (!error.empty()) text += " (" + clip_text(error, 200) + ")";
  if (tell) tell(text + ". " + advice);
  answer();
}

void PortalHotkeys::answer() {
  if (state == State::Binding) return;
  // The pass asked for while the answer was coming may want other keys.
  std::map<std::string, std::string> want;
  for (const auto& w : wanted) want[w.id] = w.trigger;
  if (state == State::Bound && want != asked && !sync_source) sync_source = g_idle_add(on_sync, this);
  if (answered) answered();
}

void PortalHotkeys::close() {
  if (state == State::Bound || state == State::Binding) state = State::None;
  if (session.empty() || !bus) return;
  GVariant* r = g_dbus_connection_call_sync(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                            "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                            nullptr);
  if (r) g_variant_unref(r);
  session.clear();
}

PortalHotkeys& install_portal_hotkeys(LinuxDesktop& d, std::unique_ptr<Hotkeys> fallback, std::string advice) {
  auto portal = std::make_unique<PortalHotkeys>(std::move(fallback), std::move(advice));
  PortalHotkeys* p = portal.get();
  p->tell = [&d](const std::string& text) { d.program.tell_shortcoming(text); };
  // The pass runs again, as the page's resume does, to report the answer.
  p->answered = [&d] {
    if (d.windows.on_command) d.windows.on_command("resume_hotkeys", Json::object(), [](auto) {});
  };
  d.at_exit = [p] { p->close(); };
  d.hotkeys = std::move(portal);
  return *p;
}

}  // namespace ostrel
