// Global hotkeys: passive key grabs on the root window, one per Lock/NumLock
// combination, with the key events read from GDK's root-window filter.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/common/trace.h"
#include "platform/accelerator.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11.h"

namespace ostrel {

namespace {

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The modifier bit that NumLock sets on this keyboard (Mod2 nearly always).
unsigned numlock_mask(Display* d) {
  unsigned mask = Mod2Mask;
  KeyCode nl = XKeysymToKeycode(d, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (nl && map->modifiermap[mod * map->max_keypermod + k] == nl) mask = 1u << mod;
    XFreeModifiermap(map);
  }
  return mask;
}

std::array<unsigned, 4> lock_variants(Display* d) {
  unsigned nl = numlock_mask(d);
  return {0u, unsigned(LockMask), nl, unsigned(LockMask) | nl};
}

unsigned x_modifiers(unsigned mods) {
  unsigned m = 0;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModControl) m |= ControlMask;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* hk = static_cast<X11Hotkeys*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
  unsigned state = ev->xkey.state & relevant;
  const bool press = ev->type == KeyPress;
  auto matches = [&](const X11Hotkeys::Grab& g) {
    if (g.keycode != int(ev->xkey.keycode)) return false;
    // A release carries the modifiers held at that moment: Ctrl let go
    // before PrintScreen gives a bare PrintScreen release. The key that went
    // down with a hotkey ends that hotkey, whatever is held now.
    return press ? g.mods == state : g.down;
  };
  auto it = std::find_if(hk->grabs.begin(), hk->grabs.end(), matches);
  if (it == hk->grabs.end()) {
    // A release of a hotkey's key that no hotkey holds down (its press went
    // to the one whose modifiers were held) is that hotkey's business too.
    for (auto& g : hk->grabs)
      if (!press && g.keycode == int(ev->xkey.keycode)) return GDK_FILTER_REMOVE;
    return GDK_FILTER_CONTINUE;
  }
  auto& g = *it;
  if (press) trace_mark("hotkey event");
  if (press == g.down) return GDK_FILTER_REMOVE;  // auto-repeat
  g.down = press;
  // The handler may re-register (and so reallocate grabs): call a copy.
  HotkeyHandler handler = g.handler;
  handler(press ? KeyState::Pressed : KeyState::Released);
  return GDK_FILTER_REMOVE;
}

}  // namespace

X11Hotkeys::X11Hotkeys() = default;

X11Hotkeys::~X11Hotkeys() {
  if (filter_installed)
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
}

Status X11Hotkeys::unregister_all() {
  Display* d = xdisplay();
  GdkDisplay* gd = gdk_display_get_default();
  auto variants = lock_variants(d);
  gdk_x11_display_error_trap_push(gd);
  for (auto& g : grabs)
    for (unsigned v : variants) XUngrabKey(d, g.keycode, g.mods | v, DefaultRootWindow(d));
  gdk_x11_display_error_trap_pop_ignored(gd);
  grabs.clear();
  return {};
}

Status X11Hotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler handler) {
  auto acc = parse_accelerator(accelerator);
  if (!acc) return std::unexpected(acc.error());
  unsigned long sym = keysym_for_code(acc->code);
  if (!sym) return std::unexpected("unsupported key `" + acc->code + "` for a global hotkey");
  Display* d = xdisplay();
  int keycode = XKeysymToKeycode(d, KeySym(sym));
  if (!keycode)
    return std::unexpected("unsupported key `" + acc->code + "`: the keyboard map has no key for it");
  unsigned mods = x_modifiers(acc->modifiers);
  for (auto& g : grabs)
    if (g.keycode == keycode && g.mods == mods)
      return std::unexpected("HotKey already registered: " + accelerator);

  if (!filter_installed) {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, this);
    // Held keys then repeat as presses only, which the filter swallows.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    filter_installed = true;
  }
  GdkDisplay* gd = gdk_display_get_default();
  Window root = DefaultRootWindow(d);
  std::vector<unsigned> done;
  int error = 0;
  for (unsigned v : lock_variants(d)) {
    gdk_x11_display_error_trap_push(gd);
    XGrabKey(d, keycode, mods | v, root, False, GrabModeAsync, GrabModeAsync);
    error = gdk_x11_display_error_trap_pop(gd);  // syncs: BadAccess arrives late
    if (error) break;
    done.push_back(v);
  }
  if (error) {
    gdk_x11_display_error_trap_push(gd);
    for (unsigned v : done) XUngrabKey(d, keycode, mods | v, root);
    gdk_x11_display_error_trap_pop_ignored(gd);
    if (error == BadAccess) return std::unexpected("HotKey already registered: " + accelerator);
    char text[256] = "";
    XGetErrorText(d, error, text, sizeof text);
    return std::unexpected("XGrabKey failed for " + accelerator + ": " + text);
  }
  grabs.push_back(Grab{keycode, mods, std::move(handler), false});
  return {};
}

}  // namespace ostrel
