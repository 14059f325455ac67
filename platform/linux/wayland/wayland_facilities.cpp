// The Wayland desktop's facilities, each with what the compositor offers;
// what it lacks is said once, to the user and on the diagnostic stream.
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cstdlib>

#include "platform/linux/wayland/gnome.h"

namespace ostrel {

void install_wayland_facilities(LinuxDesktop& d) {
  if (is_gnome_session()) return install_gnome_facilities(d);
  // KWin grabs through its own D-Bus service, not screencopy.
  const bool kwin = kwin_session();
  std::unique_ptr<WaylandScreens> screens;
  if (kwin) {
    screens = std::make_unique<KWinScreens>();
    if (auto refused = kwin_screenshot_refused()) d.program.tell_shortcoming(*refused + ".");
  } else {
    screens = std::make_unique<WaylandScreens>();
    for (const auto& missing : screens->missing())
      d.program.tell_shortcoming("Kompozitor " + missing +
                                 " protokolini bermaydi: ekranni olib bo'lmaydi (tarix, muharrir, pin va OCR ishlaydi).");
  }
  if (!gtk_layer_is_supported())
    d.program.tell_shortcoming(
        "Kompozitor zwlr_layer_shell_v1 protokolini bermaydi: overlay va pin oynalari boshqa oynalar ustida "
        "turmaydi va ekranni to'liq qoplamaydi.");
  d.windows.grabbed_covers = screens.get();
  d.screens = std::move(screens);

  auto control = std::make_unique<DataControlClipboard>();
  if (control->start()) {
    d.clipboard = std::move(control);
  } else {
    d.program.tell_shortcoming(
        "Kompozitor zwlr_data_control_manager_v1 protokolini bermaydi: rasm clipboard'ga faqat Ostrel oynasi "
        "fokusda bo'lganda qo'yiladi.");
    d.clipboard = std::make_unique<LinuxClipboard>(d.program);
  }

  const char* sway = std::getenv("SWAYSOCK");
  if (sway && *sway) {
    d.hotkeys = std::make_unique<SwayHotkeys>(sway);
  } else if (kwin) {
    d.hotkeys = std::make_unique<KGlobalAccelHotkeys>();
  } else if (portal_has("org.freedesktop.portal.GlobalShortcuts")) {
    // Exit closes the portal's session instead.
    (void)install_portal_hotkeys(d, std::make_unique<CompositorBoundHotkeys>(),
                                 "Kompozitor sozlamasida «ostrel --capture region» (yangi region) va «ostrel "
                                 "--last-region» (oxirgi region) buyruqlarini bog'lang.");
    return;
  } else {
    d.hotkeys = std::make_unique<CompositorBoundHotkeys>();
  }
  // Bindings left in sway (or actions in KGlobalAccel) would outlive the program.
  d.at_exit = [h = d.hotkeys.get()] { (void)h->unregister_all(); };
}

}  // namespace ostrel
