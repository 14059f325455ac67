// Watches pixels of a compositor's outputs through screencopy, for the
// Wayland benchmarks: lines on stdin, one answer line each.
//   wait OUTPUT X Y R G B TIMEOUT_MS   until that pixel (output-relative, the
//                                      outputs in the order announced) is
//                                      within 2 of R G B: "ok", else "timeout"
//   read OUTPUT X Y                    its R G B now
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "wlr-screencopy-unstable-v1-client.h"

namespace {

// Answers each stdin line by capturing a single pixel of a chosen output. The first roundtrip lets
// on_global fill the shared globals, then main parses commands and calls read_pixel, which a wait
// repeats until the colour matches or time is up. Each reading makes its own frame and
// shared-memory buffer. The frame callbacks only record what arrived in a Frame, and read_pixel
// dispatches events until those records let it go on.
wl_shm* g_shm = nullptr;
zwlr_screencopy_manager_v1* g_copy = nullptr;
std::vector<wl_output*> g_outputs;

// Runs during main's first roundtrip, once per announced global. The order of the push_back calls
// gives the output numbers that the commands use. Binding above the announced version is a
// protocol error, hence the smaller of it and 3.
void on_global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
  if (!std::strcmp(iface, wl_shm_interface.name))
    g_shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
  else if (!std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name))
    g_copy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(reg, name, &zwlr_screencopy_manager_v1_interface, version < 3 ? version : 3));
  else if (!std::strcmp(iface, wl_output_interface.name))
    g_outputs.push_back(static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, 1)));
}
// Nothing is erased, so the output numbers stay the same for the whole run.
void on_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kListener = {on_global, on_remove};

// Filled by the callbacks below through their data pointer. It lives on read_pixel's stack, so
// events may only be dispatched for the frame while that call runs.
struct Frame {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool buffer = false, done = false, ready = false, failed = false;
};
void f_buffer(void* d, zwlr_screencopy_frame_v1*, uint32_t f, uint32_t w, uint32_t h, uint32_t s) {
  auto* fr = static_cast<Frame*>(d);
  fr->format = f, fr->width = w, fr->height = h, fr->stride = s, fr->buffer = true;
}
// Events of no interest still need a function: libwayland aborts on a null listener entry.
void f_flags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}
void f_ready(void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<Frame*>(d)->ready = true; }
void f_failed(void* d, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(d)->failed = true; }
void f_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void f_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void f_done(void* d, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(d)->done = true; }
// The entries must stand in the order of the protocol's events, as the initializer is positional.
const zwlr_screencopy_frame_v1_listener kFrame = {f_buffer, f_flags, f_ready, f_failed, f_damage, f_dmabuf, f_done};

// One pixel, as R G B; false when the compositor would not copy it.
bool read_pixel(wl_display* d, wl_output* out, int x, int y, int rgb[3]) {
  Frame fr;
  auto* frame = zwlr_screencopy_manager_v1_capture_output_region(g_copy, 0, out, x, y, 1, 1);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrame, &fr);
  // From version 3 a done event closes the list of buffer types; older versions send none, so the
  // buffer event alone is enough there.
  while (!fr.done && !fr.failed && !(fr.buffer && zwlr_screencopy_frame_v1_get_version(frame) < 3))
    if (wl_display_dispatch(d) < 0) return false;
  if (fr.failed) return false;
  const size_t size = size_t(fr.stride) * fr.height;
  int fd = memfd_create("pixel", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) return false;
  // MAP_SHARED lets this mapping see what the compositor writes through the same descriptor.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, int32_t(size));
  wl_buffer* buf = wl_shm_pool_create_buffer(pool, 0, int32_t(fr.width), int32_t(fr.height), int32_t(fr.stride), fr.format);
  // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor, so
  // both can go before the copy.
  wl_shm_pool_destroy(pool);
  close(fd);
  zwlr_screencopy_frame_v1_copy(frame, buf);
  while (!fr.ready && !fr.failed)
    if (wl_display_dispatch(d) < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // These formats are little-endian words, so memory holds B, G, R, X: bytes 10 20 30 0 give R 30,
  // G 20, B 10. Any other format is read as red first.
  const bool bgr = fr.format == WL_SHM_FORMAT_XRGB8888 || fr.format == WL_SHM_FORMAT_ARGB8888;
  rgb[0] = bgr ? p[2] : p[0], rgb[1] = p[1], rgb[2] = bgr ? p[0] : p[2];
  munmap(data, size);
  wl_buffer_destroy(buf);
  zwlr_screencopy_frame_v1_destroy(frame);
  // rgb is written even if the copy failed, so callers must look at the result first.
  return !fr.failed;
}

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return 1;
  wl_registry* reg = wl_display_get_registry(d);
  wl_registry_add_listener(reg, &kListener, nullptr);
  wl_display_roundtrip(d);
  if (!g_copy || !g_shm) {
    std::fprintf(stderr, "pixel_watch: no screencopy\n");
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    size_t output = 0;
    int x = 0, y = 0, rgb[3] = {}, want[3] = {}, timeout_ms = 0;
    in >> op >> output >> x >> y;
    // Tested before the command word, so an unknown command with a bad output number also gets
    // this answer.
    if (output >= g_outputs.size()) {
      std::printf("no output\n");
    } else if (op == "read") {
      if (read_pixel(d, g_outputs[output], x, y, rgb)) std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
      else std::printf("failed\n");
    } else if (op == "wait") {
      in >> want[0] >> want[1] >> want[2] >> timeout_ms;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
      bool hit = false;
      // A failed reading counts as a miss and is tried again. For a wanted 255, 253 matches and
      // 252 does not. With a timeout of 0 no reading is made.
      while (!hit && std::chrono::steady_clock::now() < end)
        hit = read_pixel(d, g_outputs[output], x, y, rgb) && std::abs(rgb[0] - want[0]) <= 2 &&
              std::abs(rgb[1] - want[1]) <= 2 && std::abs(rgb[2] - want[2]) <= 2;
      std::printf(hit ? "ok\n" : "timeout\n");
    } else {
      std::printf("unknown\n");
    }
    // Piped stdout is block-buffered; without the flush the caller would wait for its answer.
    std::fflush(stdout);
  }
  return 0;
}
