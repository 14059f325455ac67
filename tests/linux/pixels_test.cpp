// The row conversions every grab and frozen frame go through: channels land
// where they belong, and the cover dimmed once looks exactly as cairo
// painting the dim over it every time did.
#include "platform/linux/pixels.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ostrel {
namespace {

std::vector<uint8_t> noise(size_t bytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> out(bytes);
  for (auto &b : out) b = uint8_t(rng());
  return out;
}

TEST(Pixels, DisplayLayoutsBecomeRgbaWithFullAlpha) {
  const uint8_t bgrx[] = {1, 2, 3, 0, 250, 128, 7, 9};
  const uint8_t rgbx[] = {3, 2, 1, 0, 7, 128, 250, 9};
  const uint8_t rgba[] = {3, 2, 1, 255, 7, 128, 250, 255};
  uint8_t out[8];
  bgrx_to_rgba(bgrx, out, 2);
  EXPECT_EQ(0, std::memcmp(out, rgba, 8));
  rgbx_to_rgba(rgbx, out, 2);
  EXPECT_EQ(0, std::memcmp(out, rgba, 8));
}

TEST(Pixels, TheCoverDimmedOnceMatchesTheDimPaintedOverIt) {
  const int w = 257, h = 3;  // an odd width: vectorised loops end in a tail
  const auto rgba = noise(size_t(w) * h * 4);
  cairo_surface_t *painted = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  auto *px = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(painted));
  const int words = cairo_image_surface_get_stride(painted) / 4;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t *p = &rgba[size_t(i) * 4];
    px[(i / w) * words + i % w] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  cairo_surface_mark_dirty(painted);
  cairo_t *cr = cairo_create(painted);
  cairo_set_source_rgba(cr, 0, 0, 0, kCoverDim);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(painted);

  std::vector<uint32_t> dimmed(size_t(w) * h);
  for (int y = 0; y < h; ++y) rgba_to_dimmed_xrgb(&rgba[size_t(y) * w * 4], &dimmed[size_t(y) * w], uint32_t(w));
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(px[(i / w) * words + i % w] & 0xFFFFFF, dimmed[size_t(i)]) << "pixel " << i;
  cairo_surface_destroy(painted);
}

}  // namespace
}  // namespace ostrel
