// Monitors (wl_output and xdg-output) and their grabs through
// zwlr_screencopy_manager_v1 into shared-memory buffers, on a connection of
// their own so the capture worker never touches GTK's.
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/common/memory.h"
#include "platform/linux/pixels.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace ostrel {

namespace {

// What the compositor has said of one output, filled in by the listener callbacks below. They hold
// its raw address, so each Output lives behind a unique_ptr: the vector may grow and move its
// pointers, but the Output itself must stay where it is.
struct Output {
  uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  // Comes from xdg-output alone, since wl_output is bound at a version that sends no name. Without
  // xdg-output it stays empty, and grab_on then matches by position only.
  std::string name;
  int32_t x = 0, y = 0;              // logical, from xdg-output when there is one
  // Stays 0 without xdg-output, and monitors() then falls back to `scale`.
  int32_t logical_w = 0, logical_h = 0;
  int32_t mode_w = 0, mode_h = 0;    // the current mode: physical pixels
  int32_t transform = 0;
  int32_t scale = 1;
};

// A wl_shm buffer kept for the next grab of the same shape.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  // mmap reports failure with MAP_FAILED, not null, so that value marks "nothing mapped" for the
  // destructor. A half-made buffer can thus be dropped at any step.
  void* data = MAP_FAILED;
  size_t size = 0;
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data != MAP_FAILED) munmap(data, size);
  }
};

}  // namespace

// One connection to the compositor with the globals bound on it. It has no lock of its own:
// whoever uses it must hold it alone, by `mutex` for `wl` or by having borrowed it for a grab.
struct WaylandScreens::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  // Kept because it decides which event ends the compositor's offer of buffers in grab_on.
  uint32_t screencopy_version = 0;
  zxdg_output_manager_v1* xdg_outputs = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;
  std::unique_ptr<ShmBuffer> buffer;
  ~Connection() {
    // Members are destroyed only after this body has run, when the display is already
    // disconnected. The buffer's wl_buffer must go while the connection still exists, so it is
    // reset by hand.
    buffer.reset();
    for (auto& o : outputs) {
      if (o->xdg) zxdg_output_v1_destroy(o->xdg);
      wl_output_destroy(o->output);
    }
    if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
    if (xdg_outputs) zxdg_output_manager_v1_destroy(xdg_outputs);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    // Last, as every proxy destroyed above belongs to this display.
    if (display) wl_display_disconnect(display);
  }
};

namespace {

using Conn = WaylandScreens::Connection;

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t transform) {
  auto* o = static_cast<Output*>(data);
  // With an xdg-output the logical position comes from xdg_position, and a later geometry event
  // must not overwrite it.
  if (!o->xdg) o->x = x, o->y = y;
  o->transform = transform;
}
void output_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  auto* o = static_cast<Output*>(data);
  // An output may announce several modes; only the current one gives the size in use.
  if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_w = w, o->mode_h = h;
}
void output_done(void*, wl_output*) {}
void output_scale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; }
// Four entries are enough because on_global binds wl_output at version 2 at most. Binding a higher
// version needs handlers for the events it adds.
const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done, output_scale};

void xdg_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->x = x, o->y = y;
}
void xdg_size(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
  auto* o = static_cast<Output*>(data);
  o->logical_w = w, o->logical_h = h;
}
void xdg_done(void*, zxdg_output_v1*) {}
void xdg_name(void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->name = name; }
void xdg_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgListener = {xdg_position, xdg_size, xdg_done, xdg_name, xdg_description};

// Called from both sides of on_global, as the manager and the outputs may be announced in either
// order. The first test keeps an output from getting a second xdg-output.
void watch_xdg(Conn& c, Output& o) {
  if (o.xdg || !c.xdg_outputs) return;
  o.xdg = zxdg_output_manager_v1_get_xdg_output(c.xdg_outputs, o.output);
  zxdg_output_v1_add_listener(o.xdg, &kXdgListener, &o);
}

void on_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  auto* c = static_cast<Conn*>(data);
  if (!std::strcmp(iface, wl_shm_interface.name)) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
  } else if (!std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name)) {
    // kFrameListener has handlers for the events up to version 3, so no higher version is asked
    // for. An older compositor gets its own version.
    c->screencopy_version = std::min<uint32_t>(version, 3);
    c->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(reg, name, &zwlr_screencopy_manager_v1_interface, c->screencopy_version));
  } else if (!std::strcmp(iface, zxdg_output_manager_v1_interface.name)) {
    c->xdg_outputs = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(reg, name, &zxdg_output_manager_v1_interface, std::min<uint32_t>(version, 2)));
    // Outputs announced before the manager get their xdg-output here; later ones get it as they
    // are added.
    for (auto& o : c->outputs) watch_xdg(*c, *o);
  } else if (!std::strcmp(iface, wl_output_interface.name)) {
    auto o = std::make_unique<Output>();
    // The registry's number for this output, the only thing on_global_remove is given to find it
    // by.
    o->global = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    watch_xdg(*c, *o);
    c->outputs.push_back(std::move(o));
  }
}

// Removal of any other global matches no output and changes nothing. The proxies are destroyed
// together with the entry, since their listeners write into the Output being freed.
void on_global_remove(void* data, wl_registry*, uint32_t name) {
  auto* c = static_cast<Conn*>(data);
  std::erase_if(c->outputs, [&](const std::unique_ptr<Output>& o) {
    if (o->global != name) return false;
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
    return true;
  });
}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

std::string wl_error_text(wl_display* d) {
  int e = wl_display_get_error(d);
  // A call can fail with no error recorded on the display; EPIPE then stands in, so the text never
  // reads "Success".
  return std::string("Wayland ulanishi uzildi: ") + std::strerror(e ? e : EPIPE);
}

// Makes an anonymous memory file, maps it here and hands the same file to the compositor as a pool
// holding one buffer, so what the compositor copies appears in `data`. Returns null with `error`
// filled when the memory cannot be had.
std::unique_ptr<ShmBuffer> make_buffer(wl_shm* shm, uint32_t format, uint32_t w, uint32_t h, uint32_t stride,
                                       std::string& error) {
  auto b = std::make_unique<ShmBuffer>();
  b->format = format, b->width = w, b->height = h, b->stride = stride;
  // Rows are `stride` bytes apart, padding included: a stride of 7680 and 1080 rows make 8,294,400
  // bytes.
  b->size = size_t(stride) * h;
  int fd = memfd_create("ostrel-grab", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, off_t(b->size)) != 0) {
    error = std::string("shared memory: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  b->data = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (b->data == MAP_FAILED) {
    // The text is taken before close(), which may change errno.
    error = std::string("shared memory: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(b->size));
  b->buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(stride), format);
  // The buffer keeps the pool's memory alive, and the mapping does not need the descriptor, so
  // both the pool and `fd` can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return b;
}

// One frame's conversation with the compositor.
struct FrameWait {
  // Set by the frame listener while grab_on dispatches. `failed` can arrive at either stage and
  // ends whichever wait is under way.
  bool got_buffer = false, buffer_done = false, ready = false, failed = false;
  uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
};

void frame_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
  auto* f = static_cast<FrameWait*>(data);
  f->got_buffer = true;
  f->format = format, f->width = w, f->height = h, f->stride = stride;
}
void frame_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<FrameWait*>(data)->flags = flags; }
void frame_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<FrameWait*>(data)->ready = true;
}
void frame_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameWait*>(data)->failed = true; }
void frame_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
// Ignored: the copy goes into shared memory, so only the wl_shm offer matters.
void frame_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameWait*>(data)->buffer_done = true; }
const zwlr_screencopy_frame_v1_listener kFrameListener = {frame_buffer, frame_flags, frame_ready, frame_failed,
                                                          frame_damage, frame_dmabuf, frame_buffer_done};

// The shm formats a frame comes in, as 8-bit RGBA rows, and as the cover's
// dimmed rows beside them when there is memory for them.
bool to_rgba(const ShmBuffer& b, bool y_invert, RgbaImage& out, uint32_t* cover) {
  // wl_shm names a format by its 32-bit little-endian word, so XRGB8888 lies in memory as B, G, R,
  // X; hence the bgrx conversion for it.
  const bool bgr = b.format == WL_SHM_FORMAT_XRGB8888 || b.format == WL_SHM_FORMAT_ARGB8888;
  const bool rgb = b.format == WL_SHM_FORMAT_XBGR8888 || b.format == WL_SHM_FORMAT_ABGR8888;
  if (!bgr && !rgb) return false;
  for (uint32_t y = 0; y < b.height; ++y) {
    // An inverted frame has its bottom row first: with 1080 rows, output row 0 is read from row
    // 1079.
    const uint32_t sy = y_invert ? b.height - 1 - y : y;
    // Source rows step by the stride, which may exceed width * 4, while the output rows are
    // packed. `out.pixels` must already hold width * height * 4 bytes.
    const uint8_t* src = static_cast<const uint8_t*>(b.data) + size_t(sy) * b.stride;
    uint8_t* dst = out.pixels.data() + size_t(y) * b.width * 4;
    if (rgb)
      rgbx_to_rgba(src, dst, b.width);
    else
      bgrx_to_rgba(src, dst, b.width);
    // Made from the row just converted, so the cover is upright and free of padding whatever the
    // source was.
    if (cover) rgba_to_dimmed_xrgb(dst, cover + size_t(y) * b.width, b.width);
  }
  return true;
}

}  // namespace

WaylandScreens::WaylandScreens() = default;
WaylandScreens::~WaylandScreens() {
  // The timer's callback uses this object, so it is removed before anything else goes.
  if (covers_source) g_source_remove(covers_source);
  for (const Cover& c : covers) release_large(c.memory);
}

// Null when all are in use or none was made yet; connect() then opens a new one. Grabs running at
// once therefore each have their own connection and buffer, and the lock is held only for the
// handover.
std::unique_ptr<WaylandScreens::Connection> WaylandScreens::borrow_connection() {
  std::lock_guard lock(kept_mutex);
  if (grab_connections.empty()) return nullptr;
  auto c = std::move(grab_connections.back());
  grab_connections.pop_back();
  return c;
}

void WaylandScreens::give_back_connection(std::unique_ptr<Connection> c) {
  std::lock_guard lock(kept_mutex);
  grab_connections.push_back(std::move(c));
}

namespace {
// Both the timer's period and the age the newest cover must reach before everything kept is freed.
constexpr auto kCoversKept = std::chrono::milliseconds(2000);
// A fifth cover pushes out the oldest.
constexpr size_t kMostCovers = 4;
}  // namespace

// Null memory only forgets what was kept for `pixels`: a buffer freed and
// made again at the same address must not find the old frame's cover.
void WaylandScreens::keep_cover(const void* pixels, uint32_t width, uint32_t height, void* memory) {
  // Also held until `covers_source` is set below: the timer's callback takes the same lock, so it
  // cannot clear the id before it is stored.
  std::lock_guard lock(kept_mutex);
  std::erase_if(covers, [&](const Cover& c) {
    if (c.pixels != pixels) return false;
    release_large(c.memory);
    return true;
  });
  if (!memory) return;
  if (covers.size() >= kMostCovers) {
    // Covers are appended, so the front one is the oldest.
    release_large(covers.front().memory);
    covers.erase(covers.begin());
  }
  covers.push_back({pixels, width, height, memory});
  last_cover = std::chrono::steady_clock::now();
  // One timer serves all covers; a later cover only moves `last_cover` on.
  if (covers_source) return;
  covers_source = g_timeout_add(guint(kCoversKept.count()), [](gpointer data) -> gboolean {
    auto* self = static_cast<WaylandScreens*>(data);
    std::lock_guard lock(self->kept_mutex);
    // A cover kept at 0 s starts the timer and another comes at 1.5 s: the tick at 2 s finds the
    // newest 0.5 s old and goes on, the tick at 4 s finds it 2.5 s old and frees them all.
    if (std::chrono::steady_clock::now() - self->last_cover < kCoversKept) return G_SOURCE_CONTINUE;
    self->covers_source = 0;
    for (const Cover& c : self->covers) release_large(c.memory);
    self->covers.clear();
    // The idle connections stay open; only their frame-sized buffers go, and the next grab makes a
    // new one.
    for (auto& c : self->grab_connections) c->buffer.reset();  // a grab under way holds its own
    return G_SOURCE_REMOVE;
  }, this);
}

// Hands the cover over: it leaves the list, and the caller must free it with release_large. Null
// means there is none, because it expired, was pushed out or had no memory. `pixels` is only
// compared, never read.
void* WaylandScreens::take_cover(const void* pixels, uint32_t width, uint32_t height) {
  std::lock_guard lock(kept_mutex);
  for (auto it = covers.begin(); it != covers.end(); ++it) {
    if (it->pixels != pixels || it->width != width || it->height != height) continue;
    void* memory = it->memory;
    covers.erase(it);
    return memory;
  }
  return nullptr;
}

namespace {

// Connected, with the globals and every output's description; an error text
// when the compositor cannot be reached. Callers hold the connection alone
// (the mutex for `wl`, a grab's own otherwise).
std::expected<Conn*, std::string> connect(std::unique_ptr<Conn>& wl) {
  // A Wayland display error is permanent, so a broken connection is replaced here. A break during
  // the round trips below is reported to the caller, and the next call reconnects.
  if (wl && wl_display_get_error(wl->display)) wl.reset();
  if (!wl) {
    auto c = std::make_unique<Conn>();
    c->display = wl_display_connect(nullptr);
    if (!c->display) return std::unexpected(std::string("Wayland kompozitoriga ulanib bo'lmadi: ") + std::strerror(errno));
    c->registry = wl_display_get_registry(c->display);
    // The listener keeps the Connection's address, which does not change when its unique_ptr is
    // moved into `wl`.
    wl_registry_add_listener(c->registry, &kRegistryListener, c.get());
    wl = std::move(c);
  }
  // Outputs come and go: the first round trip hears them, the second their details.
  if (wl_display_roundtrip(wl->display) < 0 || wl_display_roundtrip(wl->display) < 0)
    return std::unexpected(wl_error_text(wl->display));
  return wl.get();
}

}  // namespace

// An empty list means the compositor offers what a grab needs. When it cannot be reached, the
// error text is the single entry.
std::vector<std::string> WaylandScreens::missing() {
  // Held over the round trips, so this and monitors() take turns on `wl`; grabs use their own
  // connections and do not wait for it.
  std::lock_guard lock(mutex);
  auto c = connect(wl);
  if (!c) return {c.error()};
  std::vector<std::string> out;
  if (!(*c)->screencopy) out.push_back("zwlr_screencopy_manager_v1");
  if (!(*c)->shm) out.push_back("wl_shm");
  return out;
}

std::expected<std::vector<Monitor>, std::string> WaylandScreens::monitors() {
  std::lock_guard lock(mutex);
  auto c = connect(wl);
  if (!c) return std::unexpected(c.error());
  std::vector<Monitor> out;
  for (const auto& o : (*c)->outputs) {
    // An output that has not given a current mode has no size to report.
    if (o->mode_w <= 0 || o->mode_h <= 0) continue;
    Monitor m;
    m.name = o->name;
    m.x = o->x;
    m.y = o->y;
    const bool turned = o->transform % 2 == 1;  // 90 and 270 degrees, flipped or not
    // The mode is the unturned panel's: 1920x1080 with transform 1 is reported as 1080x1920.
    m.width = uint32_t(turned ? o->mode_h : o->mode_w);
    m.height = uint32_t(turned ? o->mode_w : o->mode_h);
    // Physical over logical width gives fractional scales, which wl_output's whole factor cannot:
    // 2880 / 1920 is 1.5.
    m.scale = o->logical_w > 0 ? double(m.width) / o->logical_w : double(o->scale);
    out.push_back(m);
  }
  if (out.empty()) return std::unexpected(std::string("kompozitor hech qanday chiqish (output) bermadi"));
  // Left to right, then top to bottom, so the order does not depend on how the compositor
  // announced them.
  std::stable_sort(out.begin(), out.end(),
                   [](const Monitor& a, const Monitor& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  // Wayland has no primary output: the one at the origin (else the first).
  auto origin = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.x == 0 && m.y == 0; });
  (origin != out.end() ? *origin : out.front()).primary = true;
  return out;
}

std::expected<RgbaImage, std::string> WaylandScreens::grab(const Monitor& m) {
  std::unique_ptr<Conn> own = borrow_connection();
  auto cc = connect(own);
  // `own` is dropped here rather than given back, so a connection that failed is not kept.
  if (!cc) return std::unexpected(cc.error());
  auto image = grab_on(**cc, m);
  // Given back after a failed grab too; if the display broke, connect() replaces it at the next
  // grab.
  give_back_connection(std::move(own));
  return image;
}

// The compositor first says what buffer the frame needs, then is asked to copy into one, then says
// ready or failed. The caller must hold `c` alone, since this dispatches its events and reuses its
// buffer.
std::expected<RgbaImage, std::string> WaylandScreens::grab_on(Connection& c, const Monitor& m) {
  if (!c.screencopy || !c.shm)
    return std::unexpected(std::string("kompozitor zwlr_screencopy_manager_v1 protokolini bermaydi"));
  // Outputs may have changed since monitors() ran, so the output is looked up again by position
  // and, when known, by name.
  auto it = std::find_if(c.outputs.begin(), c.outputs.end(), [&](const std::unique_ptr<Output>& o) {
    return o->x == m.x && o->y == m.y && (m.name.empty() || o->name == m.name);
  });
  if (it == c.outputs.end()) return std::unexpected("chiqish topilmadi: " + m.name);
  FrameWait wait;
  // The 0 leaves the pointer out of the picture.
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(c.screencopy, 0, (*it)->output);
  // The listener writes into `wait` on this stack, so the frame is destroyed on every path out of
  // here.
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &wait);
  // False only when the connection broke. A refused frame also ends the wait with true, so
  // `wait.failed` must be checked after each call.
  auto dispatch_until = [&](auto done) {
    while (!done() && !wait.failed)
      if (wl_display_dispatch(c.display) < 0) return false;
    return true;
  };
  // Version 3 lists every buffer type before it wants one; earlier ones name one.
  if (!dispatch_until([&] { return c.screencopy_version >= 3 ? wait.buffer_done : wait.got_buffer; })) {
    zwlr_screencopy_frame_v1_destroy(frame);
    return std::unexpected(wl_error_text(c.display));
  }
  if (wait.failed || !wait.got_buffer) {
    zwlr_screencopy_frame_v1_destroy(frame);
    return std::unexpected(std::string("kompozitor kadrni bermadi"));
  }
  // The kept buffer serves only a frame equal in format, width, height and stride; a change of
  // mode, for one, makes a new buffer.
  if (!c.buffer || c.buffer->format != wait.format || c.buffer->width != wait.width ||
      c.buffer->height != wait.height || c.buffer->stride != wait.stride) {
    std::string error;
    c.buffer = make_buffer(c.shm, wait.format, wait.width, wait.height, wait.stride, error);
    if (!c.buffer) {
      zwlr_screencopy_frame_v1_destroy(frame);
      return std::unexpected(error);
    }
  }
  zwlr_screencopy_frame_v1_copy(frame, c.buffer->buffer);
  const bool heard = dispatch_until([&] { return wait.ready; });
  zwlr_screencopy_frame_v1_destroy(frame);
  if (!heard) return std::unexpected(wl_error_text(c.display));
  if (wait.failed) return std::unexpected(std::string("kompozitor kadrni nusxalay olmadi"));
  RgbaImage out;
  out.width = wait.width;
  out.height = wait.height;
  out.pixels = pixel_buffer(size_t(out.width) * out.height * 4);
  // May be null: the grab still succeeds, to_rgba skips the dimmed rows, and keep_cover still
  // forgets any old cover for this address.
  auto* cover = static_cast<uint32_t*>(allocate_large(size_t(out.width) * 4 * out.height));
  if (!to_rgba(*c.buffer, wait.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT, out, cover)) {
    release_large(cover);
    return std::unexpected("kadr formati tanilmadi: " + std::to_string(wait.format));
  }
  // The cover is found again by this address and size, so a copy of the pixels elsewhere will not
  // find it. From here its memory belongs to the list.
  keep_cover(out.pixels.data(), out.width, out.height, cover);
  return out;
}

// Wayland itself gives no list of windows, so it is asked of Sway over its own socket. Without
// SWAYSOCK, or with it empty, the result is an error, not an empty list.
std::expected<std::vector<TopWindow>, std::string> WaylandScreens::top_windows() {
  const char* sock = std::getenv("SWAYSOCK");
  if (!sock || !*sock) return std::unexpected(std::string("bu kompozitor oynalar ro'yxatini bermaydi"));
  auto tree = sway_request(sock, 4, "");
  if (!tree) return std::unexpected(tree.error());
  return sway_windows(*tree);
}

}  // namespace ostrel
