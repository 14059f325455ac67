// The X11 facilities: XRandR monitors, XShm grabs, root-window key grabs and
// the EWMH focus request. Only ever built when GTK's display is X11.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/linux_desktop.h"

struct _XDisplay;

namespace ostrel {

struct X11Screens : Screens, ServerFrames {
  X11Screens();
  ~X11Screens() override;
  std::expected<std::vector<Monitor>, std::string> monitors() override;
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override;
  std::expected<std::vector<TopWindow>, std::string> top_windows() override;
  // XShm and XGetImage read the server's framebuffer: what is shown, never
  // a frame still on its way.
  bool grabs_can_be_blank() override { return false; }

  // Physical pixels per logical pixel of every monitor, read once from GDK
  // (on the main thread, before any grab).
  const int window_scale;

  // The last frames grabbed are also kept as pixmaps on the X server, keyed
  // by the frame's pixel buffer: an overlay shows its frame from there.
  cairo_surface_t* take(GdkWindow* gw, const void* pixels, uint32_t width, uint32_t height,
                        unsigned long& handle) override;
  void give_back(unsigned long pixmap, uint32_t width, uint32_t height) override;

  // A connection of our own: grabs run on the capture worker, never on
  // GTK's connection.
  std::expected<_XDisplay*, std::string> connection();
  std::mutex mutex;
  _XDisplay* dpy = nullptr;
  struct ShmSegment;
  std::unique_ptr<ShmSegment> shm;

  struct KeptFrame {
    const void* pixels;
    uint32_t width, height;
    unsigned long pixmap;
  };
  std::vector<KeptFrame> kept;
  std::vector<KeptFrame> pool;  // pixmaps to use again (pixels unset)
  size_t grabs_in_set = 0, monitors_in_set = 1;
  std::chrono::steady_clock::time_point last_grab;
  guint release_source = 0;
  void release_later();
  void release_idle_buffers();
  unsigned long take_pixmap(const void* pixels, uint32_t width, uint32_t height);
  void keep_on_server(_XDisplay* dp, const Monitor& m, const void* pixels);
  void forget_kept(const void* pixels);
  void pool_or_free(const KeptFrame& k);
};

struct X11Hotkeys : Hotkeys {
  X11Hotkeys();
  ~X11Hotkeys() override;
  Status unregister_all() override;
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;

  struct Grab {
    int keycode = 0;
    unsigned mods = 0;            // X modifier mask without Lock/NumLock
    HotkeyHandler handler;
    bool down = false;            // swallows auto-repeat presses
  };
  std::vector<Grab> grabs;
  bool filter_installed = false;
};

// Cairo sends large pictures to the X server through shared memory it pools
// and frees only when it next needs some: after a 4K overlay has been drawn
// that is most of 100 MB, held by the program and the server alike. A small
// picture made and dropped has it free the pools it no longer uses.
void release_upload_pools();

// The EWMH activation with the X server's time, then the input focus.
std::expected<FocusOutcome, std::string> x11_focus_window(WindowRec& rec);

}  // namespace ostrel
