// Monitors (XRandR), monitor grabs (XShm, else XGetImage) and the stack of
// top-level windows, on a connection of their own so any thread may ask.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/memory.h"
#include "platform/linux/pixels.h"
#include "platform/linux/x11/x11_desktop.h"
#include "platform/linux/x11/x11.h"

#include <X11/Xproto.h>
// After x11.h: Xlib is in already, so its Status macro stays undefined.
#include <cairo-xlib.h>

// Xlib's per-connection hook for one error code, declared in Xlibint.h, which
// is not included for it: its min/max macros clash with C++.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
extern "C" WireToError XESetWireToError(Display*, int, WireToError);

namespace ostrel {

// One shared-memory image, kept for the next grab of the same size.
struct X11Screens::ShmSegment {
  Display* dpy = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo info{};
  ~ShmSegment() {
    if (!image) return;
    XShmDetach(dpy, &info);
    XSync(dpy, False);
    XDestroyImage(image);
    shmdt(info.shmaddr);
  }
};

namespace {

// X errors of this connection go through Xlib's hook for each error code of
// this one connection, never through the process-wide handler: GDK swaps that
// on the main thread for its own traps, and a swap from here raced theirs.
// The hook runs inside the Xlib call that met the error, on the thread that
// made it, so the trap in progress is a per-thread slot.
thread_local int* t_trap = nullptr;

Bool record_error(Display*, XErrorEvent* e, xError*) {
  if (t_trap) *t_trap = e->error_code;
  return False;  // handled here: nothing reaches the process-wide handler
}

void route_errors_here(Display* d) {
  for (int code = 1; code < 256; ++code) XESetWireToError(d, code, record_error);
}

// Runs f with X errors recorded instead of ending the process; returns the
// error code (0 when none). Callers hold the screens mutex.
template <typename F>
int trapped(Display* d, F&& f) {
  XSync(d, False);
  int error = 0;
  t_trap = &error;
  f();
  XSync(d, False);
  t_trap = nullptr;
  return error;
}

// GDK's window scale: physical pixels per logical (application) pixel, the
// ratio at which every window and page of the program is drawn. GTK 3 on X
// has one for the whole screen (GDK_SCALE, or the desktop's XSETTINGS);
// Xft.dpi scales text, not windows, so it changes nothing here.
int gdk_window_scale() {
  if (!gdk_display_get_default()) return 1;
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = root ? gdk_window_get_scale_factor(root) : 1;
  return scale > 0 ? scale : 1;
}

// BGRX (the X server's 32-bit TrueColor layout on little-endian) to RGBA.
void bgrx_to_rgba(const XImage* img, RgbaImage& out) {
  for (uint32_t y = 0; y < out.height; ++y)
    ostrel::bgrx_to_rgba(reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * img->bytes_per_line,
                         out.pixels.data() + size_t(y) * out.width * 4, out.width);
}

bool is_bgrx(const XImage* img) {
  return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
         img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
}

void any_to_rgba(XImage* img, RgbaImage& out) {
  auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      unsigned long p = XGetPixel(img, int(x), int(y));
      uint8_t* d = out.pixels.data() + (size_t(y) * out.width + x) * 4;
      d[0] = channel(p, img->red_mask);
      d[1] = channel(p, img->green_mask);
      d[2] = channel(p, img->blue_mask);
      d[3] = 0xFF;
    }
}

std::vector<unsigned long> card_prop(Display* d, Window w, const char* name, Atom type, long max = 4096) {
  Atom prop = XInternAtom(d, name, False);
  Atom actual;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, prop, 0, max, False, type, &actual, &format, &n, &left, &data) == Success &&
      data && format == 32) {
    auto* v = reinterpret_cast<unsigned long*>(data);
    out.assign(v, v + n);
  }
  if (data) XFree(data);
  return out;
}

std::string text_prop(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom actual;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1 << 16, False, utf8, &actual,
                         &format, &n, &left, &data) == Success && data && format == 8)
    out.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  if (!out.empty()) return out;
  XTextProperty tp;
  if (XGetWMName(d, w, &tp) && tp.value) {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && count > 0 && list) {
      out = list[0];
      XFreeStringList(list);
    } else {
      out.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
    }
    XFree(tp.value);
  }
  return out;
}

}  // namespace

X11Screens::X11Screens() : window_scale(gdk_window_scale()) {}

X11Screens::~X11Screens() {
  if (release_source) g_source_remove(release_source);
  shm.reset();
  for (const auto& k : kept) XFreePixmap(dpy, k.pixmap);
  for (const auto& k : pool) XFreePixmap(dpy, k.pixmap);
  if (dpy) XCloseDisplay(dpy);
}

std::expected<Display*, std::string> X11Screens::connection() {
  if (!dpy && (dpy = XOpenDisplay(nullptr))) route_errors_here(dpy);
  if (!dpy) return std::unexpected(std::string("cannot open the X display ") + (getenv("DISPLAY") ?: ""));
  return dpy;
}

std::expected<std::vector<Monitor>, std::string> X11Screens::monitors() {
  std::lock_guard lock(mutex);
  auto d = connection();
  if (!d) return std::unexpected(d.error());
  int n = 0;
  XRRMonitorInfo* info = XRRGetMonitors(*d, DefaultRootWindow(*d), True, &n);
  if (!info || n <= 0) {
    if (info) XRRFreeMonitors(info);
    return std::unexpected(std::string("XRandR reports no monitor"));
  }
  std::vector<Monitor> out;
  for (int i = 0; i < n; ++i) {
    Monitor m;
    if (char* name = XGetAtomName(*d, info[i].name)) {
      m.name = name;
      XFree(name);
    }
    m.x = info[i].x;
    m.y = info[i].y;
    m.width = uint32_t(info[i].width);
    m.height = uint32_t(info[i].height);
    m.primary = info[i].primary;
    m.scale = window_scale;
    out.push_back(m);
  }
  XRRFreeMonitors(info);
  std::stable_sort(out.begin(), out.end(),
                   [](const Monitor& a, const Monitor& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // X leaves the primary unset unless someone chose one; the desktop then
  // treats the monitor at the origin (else the first) as primary, as GDK does.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) {
    auto origin = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.x == 0 && m.y == 0; });
    (origin != out.end() ? *origin : out.front()).primary = true;
  }
  return out;
}

// A frame's buffer in huge pages where the kernel gives them on request: a
// 4K frame is then a few dozen page faults instead of eight thousand, which
// on a virtual machine is most of a grab's time.
static void reserve_frame(std::vector<uint8_t>& pixels, size_t bytes) {
  pixels.reserve(bytes);
  constexpr uintptr_t kHuge = 2u << 20;
  const auto start = (reinterpret_cast<uintptr_t>(pixels.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(pixels.data()) + bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

std::expected<RgbaImage, std::string> X11Screens::grab(const Monitor& m) {
  std::lock_guard lock(mutex);
  auto d = connection();
  if (!d) return std::unexpected(d.error());
  Display* dp = *d;
  if (m.width == 0 || m.height == 0) return std::unexpected(std::string("the monitor has no area"));
  Window root = DefaultRootWindow(dp);
  RgbaImage out;
  out.width = m.width;
  out.height = m.height;
  reserve_frame(out.pixels, size_t(m.width) * m.height * 4);
  out.pixels = pixel_buffer(size_t(m.width) * m.height * 4);
  // A freed frame's buffer may come back at the same address.
  forget_kept(out.pixels.data());

  if (XShmQueryExtension(dp) && !getenv("OSTREL_NO_SHM")) {
    if (shm && (uint32_t(shm->image->width) != m.width || uint32_t(shm->image->height) != m.height))
      shm.reset();
    if (!shm) {
      auto seg = std::make_unique<ShmSegment>();
      seg->dpy = dp;
      XImage* img = XShmCreateImage(dp, DefaultVisual(dp, DefaultScreen(dp)), DefaultDepth(dp, DefaultScreen(dp)),
                                    ZPixmap, nullptr, &seg->info, m.width, m.height);
      if (img) {
        seg->info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
        if (seg->info.shmid >= 0) {
          seg->info.shmaddr = img->data = static_cast<char*>(shmat(seg->info.shmid, nullptr, 0));
          seg->info.readOnly = False;
          // Marked for removal now, so a crash cannot leak the segment.
          bool attached = img->data != reinterpret_cast<char*>(-1) &&
                          trapped(dp, [&] { XShmAttach(dp, &seg->info); }) == 0;
          shmctl(seg->info.shmid, IPC_RMID, nullptr);
          if (attached) {
            seg->image = img;
          } else {
            if (img->data != reinterpret_cast<char*>(-1)) shmdt(img->data);
            img->data = nullptr;
            XDestroyImage(img);
          }
        } else {
          XDestroyImage(img);
        }
      }
      if (seg->image) shm = std::move(seg);
    }
    if (shm) {
      Bool ok = False;
      int err = trapped(dp, [&] { ok = XShmGetImage(dp, root, shm->image, m.x, m.y, AllPlanes); });
      if (ok && !err) {
        keep_on_server(dp, m, out.pixels.data());
        if (is_bgrx(shm->image)) bgrx_to_rgba(shm->image, out);
        else any_to_rgba(shm->image, out);
        release_later();
        return out;
      }
      shm.reset();  // fall through to the slow path
    }
  }
  XImage* img = nullptr;
  int err = trapped(dp, [&] { img = XGetImage(dp, root, m.x, m.y, m.width, m.height, AllPlanes, ZPixmap); });
  if (!img || err) {
    if (img) XDestroyImage(img);
    char text[256] = "";
    if (err) XGetErrorText(dp, err, text, sizeof text);
    return std::unexpected("XGetImage of " + std::to_string(m.width) + "x" + std::to_string(m.height) + "+" +
                           std::to_string(m.x) + "+" + std::to_string(m.y) + " failed" +
                           (err ? std::string(": ") + text : std::string()));
  }
  keep_on_server(dp, m, out.pixels.data());
  if (is_bgrx(img)) bgrx_to_rgba(img, out);
  else any_to_rgba(img, out);
  XDestroyImage(img);
  release_later();
  return out;
}

// Between captures nothing of a grab stays but one pooled pixmap per monitor
// grabbed. The shared memory (a whole frame, held by us and the server) goes
// as soon as the monitors of a capture are read, before the overlays' pages
// start and need their own frame-sized buffers (the next grab makes its
// segment anew, a few milliseconds); any pixmap no overlay took goes a moment
// later, once the overlays have taken theirs.
namespace {
constexpr auto kShmAfter = std::chrono::milliseconds(150);
constexpr auto kPixmapsAfter = std::chrono::milliseconds(2000);
}

void X11Screens::release_later() {
  ++grabs_in_set;
  last_grab = std::chrono::steady_clock::now();
  if (release_source) return;
  release_source = g_timeout_add(guint(kShmAfter.count()), [](gpointer data) -> gboolean {
    auto* self = static_cast<X11Screens*>(data);
    std::lock_guard lock(self->mutex);
    const auto quiet = std::chrono::steady_clock::now() - self->last_grab;
    if (quiet >= kShmAfter && self->shm) self->shm.reset();
    if (quiet < kPixmapsAfter) return G_SOURCE_CONTINUE;  // grabs may still come
    self->release_source = 0;
    self->release_idle_buffers();
    return G_SOURCE_REMOVE;
  }, this);
}

void X11Screens::release_idle_buffers() {
  shm.reset();
  monitors_in_set = std::max<size_t>(1, grabs_in_set);
  grabs_in_set = 0;
  for (const auto& k : kept) XFreePixmap(dpy, k.pixmap);
  kept.clear();
  while (pool.size() > monitors_in_set) {
    XFreePixmap(dpy, pool.back().pixmap);
    pool.pop_back();
  }
  XFlush(dpy);
}

// Right after the read, the same area copied into a pixmap on the server (a
// few milliseconds where sending the pixels back takes a tenth of a second
// at 4K), for the overlay to show (backdrop.cpp). Only the last few are kept,
// and pixmaps given back are used again (one per monitor): a new one costs
// the server more than the copy.
void X11Screens::keep_on_server(Display* dp, const Monitor& m, const void* pixels) {
  constexpr size_t kKept = 4;
  Window root = DefaultRootWindow(dp);
  auto reuse = std::find_if(pool.begin(), pool.end(),
                            [&](const KeptFrame& k) { return k.width == m.width && k.height == m.height; });
  Pixmap pixmap = reuse != pool.end() ? reuse->pixmap : 0;
  if (reuse != pool.end()) pool.erase(reuse);
  int err = trapped(dp, [&] {
    if (!pixmap) pixmap = XCreatePixmap(dp, root, m.width, m.height, unsigned(DefaultDepth(dp, DefaultScreen(dp))));
    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;
    v.graphics_exposures = False;  // nobody reads this connection's events
    GC gc = XCreateGC(dp, pixmap, GCSubwindowMode | GCGraphicsExposures, &v);
    XCopyArea(dp, root, pixmap, gc, m.x, m.y, m.width, m.height, 0, 0);
    XFreeGC(dp, gc);
  });
  if (err) {
    if (pixmap) trapped(dp, [&] { XFreePixmap(dp, pixmap); });
    return;
  }
  if (kept.size() >= kKept) {
    pool_or_free(kept.front());
    kept.erase(kept.begin());
  }
  kept.push_back({pixels, m.width, m.height, pixmap});
}

// One pixmap per monitor of the last set at most.
void X11Screens::pool_or_free(const KeptFrame& k) {
  if (pool.size() < std::max(monitors_in_set, grabs_in_set)) pool.push_back({nullptr, k.width, k.height, k.pixmap});
  else XFreePixmap(dpy, k.pixmap);
}

void X11Screens::forget_kept(const void* pixels) {
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->pixels != pixels) {
      ++it;
      continue;
    }
    pool_or_free(*it);
    it = kept.erase(it);
  }
}

void release_upload_pools() {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return;
  GdkDisplay* display = gdk_window_get_display(root);
  gdk_display_sync(display);  // the uploads in flight have landed
  cairo_surface_t* target = gdk_window_create_similar_surface(root, CAIRO_CONTENT_COLOR_ALPHA, 1, 1);
  cairo_surface_t* upload = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_surface_destroy(upload);
  cairo_surface_destroy(target);
  gdk_display_flush(display);
}

void X11Screens::give_back(unsigned long pixmap, uint32_t width, uint32_t height) {
  std::lock_guard lock(mutex);
  pool_or_free({nullptr, width, height, pixmap});
  XFlush(dpy);
}

cairo_surface_t* X11Screens::take(GdkWindow* gw, const void* pixels, uint32_t width, uint32_t height,
                                  unsigned long& handle) {
  handle = take_pixmap(pixels, width, height);
  if (!handle) return nullptr;
  Display* d = GDK_WINDOW_XDISPLAY(gw);
  return cairo_xlib_surface_create(d, handle, DefaultVisual(d, DefaultScreen(d)), int(width), int(height));
}

unsigned long X11Screens::take_pixmap(const void* pixels, uint32_t width, uint32_t height) {
  std::lock_guard lock(mutex);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->pixels != pixels || it->width != width || it->height != height) continue;
    unsigned long pixmap = it->pixmap;
    kept.erase(std::next(it).base());
    XSync(dpy, False);  // made before another connection uses it
    return pixmap;
  }
  return 0;
}

std::expected<std::vector<TopWindow>, std::string> X11Screens::top_windows() {
  std::lock_guard lock(mutex);
  auto d = connection();
  if (!d) return std::unexpected(d.error());
  Display* dp = *d;
  Window root = DefaultRootWindow(dp);
  auto stack = card_prop(dp, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 1 << 16);
  if (stack.empty()) stack = card_prop(dp, root, "_NET_CLIENT_LIST", XA_WINDOW, 1 << 16);
  Atom hidden = XInternAtom(dp, "_NET_WM_STATE_HIDDEN", False);
  std::vector<TopWindow> out;
  uint32_t z = 0;
  for (unsigned long id : stack) {
    Window w = Window(id);
    TopWindow t;
    t.z = z++;
    // A window may vanish between the list and the queries: keep the defaults.
    trapped(dp, [&] {
      auto pid = card_prop(dp, w, "_NET_WM_PID", XA_CARDINAL, 1);
      if (!pid.empty()) t.pid = uint32_t(pid[0]);
      auto states = card_prop(dp, w, "_NET_WM_STATE", XA_ATOM);
      t.minimized = std::find(states.begin(), states.end(), hidden) != states.end();
      XWindowAttributes a;
      if (XGetWindowAttributes(dp, w, &a)) {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(dp, w, root, 0, 0, &rx, &ry, &child);
        long l = 0, r = 0, top = 0, b = 0;
        auto frame = card_prop(dp, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (frame.size() == 4) l = long(frame[0]), r = long(frame[1]), top = long(frame[2]), b = long(frame[3]);
        // Client-side decorations: their shadow is inside the window.
        auto gtk = card_prop(dp, w, "_GTK_FRAME_EXTENTS", XA_CARDINAL, 4);
        if (gtk.size() == 4) l -= long(gtk[0]), r -= long(gtk[1]), top -= long(gtk[2]), b -= long(gtk[3]);
        t.x = int32_t(rx - l);
        t.y = int32_t(ry - top);
        t.width = uint32_t(std::max<long>(0, a.width + l + r));
        t.height = uint32_t(std::max<long>(0, a.height + top + b));
      }
      t.title = text_prop(dp, w);
      XClassHint hint{};
      if (XGetClassHint(dp, w, &hint)) {
        if (hint.res_class) t.app = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    });
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace ostrel
