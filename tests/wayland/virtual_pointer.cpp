// A pointer for tests on a headless compositor, which has none: lines on
// stdin, each answered "ok" once the compositor has taken it.
//   move X Y W H   absolute, in a layout W x H
//   down | up      the left button
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

// Turns stdin lines into virtual pointer events. The first roundtrip lets on_global find the seat
// and the manager, from which main makes one pointer for the whole run. Each known command sends
// its event, closes it with a frame and waits for a roundtrip before answering.
wl_seat* g_seat = nullptr;
zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

// Keeps the first seat announced and ignores later ones.
void on_global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
  if (!std::strcmp(iface, wl_seat_interface.name) && !g_seat)
    g_seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
  else if (!std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
    g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void on_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {on_global, on_remove};

// Event times need only a steady millisecond count; the cast wraps after about 49.7 days.
uint32_t now_ms() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    std::fprintf(stderr, "virtual_pointer: no compositor\n");
    return 1;
  }
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kListener, nullptr);
  wl_display_roundtrip(d);
  // Only the manager is required; the protocol lets the seat be null.
  if (!g_manager) {
    std::fprintf(stderr, "virtual_pointer: no zwlr_virtual_pointer_manager_v1\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, g_seat);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "move") {
      // The position is a fraction of the extent: 960 540 1920 1080 is the middle. An omitted W or
      // H stays 1.
      uint32_t x = 0, y = 0, w = 1, h = 1;
      in >> x >> y >> w >> h;
      zwlr_virtual_pointer_v1_motion_absolute(p, now_ms(), x, y, w, h);
    } else if (op == "down" || op == "up") {
      zwlr_virtual_pointer_v1_button(p, now_ms(), 0x110 /* BTN_LEFT */,
                                     op == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
      std::printf("unknown %s\n", op.c_str());
      std::fflush(stdout);
      // Skips the frame and the "ok", as no event was sent.
      continue;
    }
    // Marks the events so far as one complete group, which the compositor may then act on.
    zwlr_virtual_pointer_v1_frame(p);
    // Returns once the compositor has handled the requests above, which is what "ok" promises.
    if (wl_display_roundtrip(d) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(p);
  // Requests are only queued until flushed, so this delivers the destroy before the connection
  // closes.
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
