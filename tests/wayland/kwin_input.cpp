// Pointer and keys for tests on a headless KWin, through its fake-input
// protocol (granted to programs whose .desktop file lists it): lines on
// stdin, each answered "ok" once KWin has taken it.
//   move X Y W H   absolute, in the logical layout (W and H unused)
//   by DX DY       relative, as a mouse moves (KWin gives absolute motion no
//                  relative part)
//   down | up      the left button
//   key CODE down|up   an evdev key code (Print is 99, Return 28, LeftCtrl 29)
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client.h"

namespace {

org_kde_kwin_fake_input* g_input = nullptr;

void on_global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  if (!std::strcmp(iface, org_kde_kwin_fake_input_interface.name))
    g_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(reg, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4));
}
void on_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {on_global, on_remove};

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::fprintf(stderr, "kwin_input: no compositor\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kListener, nullptr);
  wl_display_roundtrip(d);
  if (!g_input) {
    std::fprintf(stderr, "kwin_input: no org_kde_kwin_fake_input (is the .desktop file found?)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g_input, "kwin_input", "tests");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op, state;
    in >> op;
    if (op == "move") {
      double x = 0, y = 0;
      in >> x >> y;
      org_kde_kwin_fake_input_pointer_motion_absolute(g_input, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else if (op == "by") {
      double dx = 0, dy = 0;
      in >> dx >> dy;
      org_kde_kwin_fake_input_pointer_motion(g_input, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    } else if (op == "down" || op == "up") {
      org_kde_kwin_fake_input_button(g_input, 0x110 /* BTN_LEFT */,
                                     op == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (uint32_t code = 0; op == "key" && (in >> code >> state)) {
      org_kde_kwin_fake_input_keyboard_key(g_input, code, state == "down" ? 1 : 0);
    } else {
      std::printf("unknown %s\n", op.c_str());
      std::fflush(stdout);
      continue;
    }
    if (wl_display_roundtrip(d) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  org_kde_kwin_fake_input_destroy(g_input);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
