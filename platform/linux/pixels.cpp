// Written as whole-pixel word operations so the compiler vectorises them
// (this file is built with -O3).
#include "platform/linux/pixels.h"

#include <cstring>

namespace ostrel {
namespace {

uint32_t load(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// pixman's a × b / 255, rounded.
uint32_t mul_un8(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

// What is left of a channel under black at kCoverDim: cairo hands pixman the
// alpha as 16 bits and pixman keeps the top 8.
constexpr uint32_t kKept = 255 - (uint32_t(kCoverDim * 65535.0 + 0.5) >> 8);

}  // namespace

void bgrx_to_rgba(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t v = load(src + size_t(x) * 4);
    store(dst + size_t(x) * 4, ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u);
  }
}

void rgbx_to_rgba(const uint8_t *src, uint8_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) store(dst + size_t(x) * 4, load(src + size_t(x) * 4) | 0xFF000000u);
}

void rgba_to_dimmed_xrgb(const uint8_t *src, uint32_t *dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t v = load(src + size_t(x) * 4);
    dst[x] = mul_un8(v & 0xFF, kKept) << 16 | mul_un8((v >> 8) & 0xFF, kKept) << 8 | mul_un8((v >> 16) & 0xFF, kKept);
  }
}

}  // namespace ostrel
