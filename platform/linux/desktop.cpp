// The desktop as a whole: the display server chosen, its facilities made.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

void choose_display_backend() {
  const char* asked = std::getenv("OSTREL_BACKEND");
  if (!asked || !*asked) return;
  // Under Wayland, x11 means XWayland with its limits.
  if (!std::strcmp(asked, "x11") || !std::strcmp(asked, "wayland")) setenv("GDK_BACKEND", asked, 1);
  else std::fprintf(stderr, "ostrel: OSTREL_BACKEND=%s: x11 yoki wayland bo'lishi kerak\n", asked);
}

LinuxDesktop::LinuxDesktop() {
  if (on_x11()) install_x11_facilities(*this);
  else install_wayland_facilities(*this);
  program.tray_shown = [this] { return tray.shown(); };
  tray.shown_changed = [this](bool shown) { (void)windows.emit("main", "ostrel://tray-status", Json{{"shown", shown}}); };
}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxProgram::tell_shortcoming(const std::string& text) {
  {
    std::lock_guard lock(shortcomings_mutex);
    for (const auto& s : shortcomings)
      if (s == text) return;
    shortcomings.push_back(text);
  }
  std::fprintf(stderr, "ostrel: %s\n", text.c_str());
}

}  // namespace ostrel
