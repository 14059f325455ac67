// The benchmarks' screen: what a busy 4K desktop looks like to an encoder.
#include "bench/screen_fixture.h"

#include <algorithm>
#include <array>
#include <random>

namespace ostrel {
namespace {

// A 3840x2160 desktop: window chrome, a dark sidebar, pages of anti-aliased
// glyph-like text, buttons, a gradient banner and a photo with sensor noise.
struct Canvas {
  RgbaImage img{3840, 2160, std::vector<uint8_t>(size_t(3840) * 2160 * 4, 255)};
  std::mt19937 rng{7};

  void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  }
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t r, uint8_t g, uint8_t b) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) set(x, y, r, g, b);
  }
  // Lines of words in 7x12 cells; each glyph is a stem plus random strokes,
  // with a half-tone pixel beside each ink pixel as anti-aliasing leaves.
  void text(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t line_height,
            std::array<uint8_t, 3> ink, std::array<uint8_t, 3> paper) {
    auto mix = [&](int k) { return uint8_t((ink[k] + 2 * paper[k]) / 3); };
    for (uint32_t y = y0; y + 12 <= y1; y += line_height) {
      const uint32_t end = x1 - rng() % ((x1 - x0) / 3 + 1);
      for (uint32_t x = x0; x + 7 <= end;) {
        const uint32_t letters = 2 + rng() % 8;
        for (uint32_t l = 0; l < letters && x + 7 <= end; ++l, x += 7) {
          const uint32_t shape = rng();
          for (uint32_t gy = 2; gy < 11; ++gy)
            for (uint32_t gx = 0; gx < 5; ++gx) {
              const bool on = gx == (shape & 3) || ((shape >> (gy * 2 + gx % 2)) & 1 && gy % 4 == 2);
              if (on) set(x + gx, y + gy, ink[0], ink[1], ink[2]);
              else if (gx == (shape & 3) + 1) set(x + gx, y + gy, mix(0), mix(1), mix(2));
            }
        }
        x += 7;  // the space between words
      }
    }
  }
};

RgbaImage screen_like_frame() {
  Canvas c;
  c.fill(0, 0, 3840, 40, 32, 34, 38);                      // top bar
  c.text(20, 14, 900, 40, 20, {220, 220, 220}, {32, 34, 38});
  c.fill(0, 2112, 3840, 2160, 24, 26, 30);                 // task bar
  c.fill(0, 40, 360, 2112, 43, 45, 50);                    // sidebar
  c.text(24, 60, 340, 2100, 34, {200, 202, 206}, {43, 45, 50});
  c.fill(360, 40, 2400, 2112, 255, 255, 255);              // page
  c.text(420, 80, 2340, 2080, 22, {33, 33, 33}, {255, 255, 255});
  c.fill(2400, 40, 3840, 2112, 246, 247, 249);             // side panel
  for (uint32_t y = 60; y < 400; ++y)                      // gradient banner
    for (uint32_t x = 2440; x < 3800; ++x)
      c.set(x, y, uint8_t(40 + (x - 2440) / 8), uint8_t(90 + (y - 60) / 3), 200);
  std::normal_distribution<float> noise(0, 6);
  for (uint32_t y = 440; y < 1300; ++y)                    // photo
    for (uint32_t x = 2440; x < 3800; ++x) {
      const float fx = float(x - 2440) / 1360, fy = float(y - 440) / 860;
      auto v = [&](float base) { return uint8_t(std::clamp(base + noise(c.rng), 0.f, 255.f)); };
      c.set(x, y, v(90 + 120 * fx * fy), v(140 - 60 * fy + 30 * fx), v(60 + 150 * (1 - fy) * fx));
    }
  for (uint32_t b = 0; b < 4; ++b) {                       // buttons
    const uint32_t x = 2440 + b * 340;
    c.fill(x, 1340, x + 300, 1390, 0, 120, 212);
    c.text(x + 40, 1358, x + 260, 1372, 20, {255, 255, 255}, {0, 120, 212});
  }
  c.text(2440, 1430, 3800, 2080, 22, {70, 70, 80}, {246, 247, 249});
  return c.img;
}

}  // namespace

const RgbaImage& realistic_screen_4k() {
  static const RgbaImage img = screen_like_frame();
  return img;
}

}  // namespace ostrel
