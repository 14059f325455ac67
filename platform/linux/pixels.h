// Row conversions between the display's 32-bit pixels and the core's RGBA,
// on every frame's way to the screen. Kept apart so they are compiled for
// speed (a 4K frame is 33 MB; the byte-at-a-time loops took 15–25 ms each).
#pragma once

#include <cstdint>

namespace ostrel {

// The cover's dim over a frame with nothing selected, as the page has it
// (.ov-dim: black at 45 %).
constexpr double kCoverDim = 0.45;

// B, G, R, X bytes (XRGB8888 / ARGB8888 on little-endian, X11's TrueColor) to
// R, G, B, 255.
void bgrx_to_rgba(const uint8_t *src, uint8_t *dst, uint32_t width);
// R, G, B, X bytes (XBGR8888 / ABGR8888) to R, G, B, 255.
void rgbx_to_rgba(const uint8_t *src, uint8_t *dst, uint32_t width);
// R, G, B, A bytes to cairo's RGB24 darkened as black at kCoverDim over it
// paints it (pixman's rounding).
void rgba_to_dimmed_xrgb(const uint8_t *src, uint32_t *dst, uint32_t width);

}  // namespace ostrel
