// GNOME's facilities: the portal for the grab, GTK's clipboard from the
// focused overlay, the GlobalShortcuts portal where it has a backend (else,
// or once it refused, GNOME's custom shortcuts) for the keys. What the user
// will be asked or must do is said in the main window's status line before
// it matters.
#include "platform/linux/wayland/gnome.h"

namespace ostrel {

void install_gnome_facilities(LinuxDesktop& d) {
  d.screens = std::make_unique<GnomeScreens>();
  const Permission asked = screenshot_permission();
  if (asked == Permission::Unknown)
    d.program.tell_shortcoming(
        "GNOME birinchi suratdan oldin «Ilovalarga ekran suratini olishga ruxsat berilsinmi?» deb bir marta "
        "so'raydi: ruxsat bering, shunda Ostrel ekranni ola oladi.");
  else if (asked == Permission::No)
    d.program.tell_shortcoming(screenshot_refusal_text());
  d.program.tell_shortcoming(
      "GNOME zwlr_layer_shell_v1 protokolini bermaydi: overlay butun ekranni qoplaydi, lekin pin oynalari "
      "boshqa oynalar ustida turmaydi.");
  // No data control on GNOME: the focused overlay or editor offers the image.
  d.clipboard = std::make_unique<LinuxClipboard>(d.program);
  auto shortcuts = [program = d.program.program_path](const Json& args) {
    return gnome_shortcuts_operation(program.empty() ? "ostrel" : program, args);
  };
  if (portal_has("org.freedesktop.portal.GlobalShortcuts")) {
    PortalHotkeys& portal = install_portal_hotkeys(
        d, std::make_unique<GnomeHotkeys>(),
        "Sozlamalar → Capture bo'limidagi «GNOME qisqa tugmalariga qo'shish» tugmasi tugmalarni GNOME'ning o'z "
        "qisqa tugmalari qiladi.");
    // GNOME's own shortcuts are offered once the portal has refused, and
    // shown while some added before are left, so they can be removed.
    d.program.desktop_shortcuts = [shortcuts, p = &portal](const Json& args) {
      return p->refused() || !gnome_shortcuts_read().empty() ? shortcuts(args) : Json(nullptr);
    };
  } else {
    d.hotkeys = std::make_unique<GnomeHotkeys>();
    d.program.desktop_shortcuts = shortcuts;
  }
}

}  // namespace ostrel
