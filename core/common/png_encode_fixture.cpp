// A synthetic desktop for the PNG encoder's tests and benchmark, kept in its
// own object so the program links it only where it is used. Declared by its
// users:  RgbaImage png_sample_screen(uint32_t width, uint32_t height);
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/common/image.h"

namespace ostrel {
namespace {

// splitmix64: the same pixels on every standard library.
struct Rng {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

using Rgb = std::array<uint8_t, 3>;

struct Screen {
  RgbaImage img;
  Rng rng{0x05791};
  // 7x13 glyph cells with coverage 0..255, so text repeats the way real text
  // does and deflate can find the repeats.
  static constexpr int kGw = 7, kGh = 13, kGlyphs = 80;
  std::array<std::array<uint8_t, kGw * kGh>, kGlyphs> glyphs{};

  Screen(uint32_t w, uint32_t h) : img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)} {
    for (auto& g : glyphs) {
      auto ink = [&](int x, int y, uint8_t c) {
        if (x >= 0 && x < kGw && y >= 0 && y < kGh) g[y * kGw + x] = std::max(g[y * kGw + x], c);
      };
      const int strokes = 2 + int(rng.below(3));
      for (int s = 0; s < strokes; ++s) {
        const int kind = int(rng.below(3));
        const int a = 1 + int(rng.below(4)), top = 2 + int(rng.below(3));
        for (int t = top; t < 11; ++t) {
          if (kind == 0) ink(a, t, 255), ink(a + 1, t, 90);           // stem
          else if (kind == 1) ink(t - top, 2 + a * 2, 255);           // bar
          else ink(a + (t - top) / 2, t, 220), ink(a + (t - top) / 2 + 1, t, 70);  // slant
        }
      }
    }
  }

  void put(uint32_t x, uint32_t y, Rgb c) {
    if (x >= img.width || y >= img.height) return;
    uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  }
  void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb c) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) put(x, y, c);
  }
  void frame(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb c) {
    fill(x0, y0, x1, y0 + 1, c), fill(x0, y1 - 1, x1, y1, c);
    fill(x0, y0, x0 + 1, y1, c), fill(x1 - 1, y0, x1, y1, c);
  }
  // Ragged lines of words; letters are skewed towards a few common glyphs.
  void text(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t line, Rgb ink, Rgb paper) {
    if (x1 < x0 + kGw) return;  // small samples
    for (uint32_t y = y0; y + kGh <= y1; y += line) {
      const uint32_t end = x1 - rng.below((x1 - x0) / 4 + 1);
      for (uint32_t x = x0; x + kGw <= end; x += kGw) {
        for (uint32_t n = 3 + rng.below(7); n && x + kGw <= end; --n, x += kGw) {
          const auto& g = glyphs[std::min(rng.below(kGlyphs), rng.below(kGlyphs))];
          for (int gy = 0; gy < kGh; ++gy)
            for (int gx = 0; gx < kGw; ++gx)
              if (const int c = g[gy * kGw + gx]) {
                Rgb m;
                for (int k = 0; k < 3; ++k) m[k] = uint8_t((ink[k] * c + paper[k] * (255 - c)) / 255);
                put(x + gx, y + gy, m);
              }
        }
      }
    }
  }
  void gradient(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb a, Rgb b) {
    if (x1 <= x0 || y1 <= y0) return;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const float t = (float(x - x0) / float(x1 - x0) + float(y - y0) / float(y1 - y0)) / 2;
        Rgb c;
        for (int k = 0; k < 3; ++k) c[k] = uint8_t(a[k] + (b[k] - a[k]) * t + 0.5f);
        put(x, y, c);
      }
  }
  // Brightness from value noise at three scales, a slowly drifting tint, and
  // per-pixel grain: smooth where deflate finds little to repeat.
  void photo(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    struct Octave {
      uint32_t cell, gw;
      std::vector<float> v;
    };
    auto octave = [&](uint32_t cell) {
      Octave o{cell, (x1 - x0) / cell + 2, {}};
      o.v.resize(size_t(o.gw) * ((y1 - y0) / cell + 2));
      for (auto& v : o.v) v = float(rng.below(256));
      return o;
    };
    auto sample = [](const Octave& o, uint32_t x, uint32_t y) {
      const uint32_t gx = x / o.cell, gy = y / o.cell;
      float fx = float(x % o.cell) / float(o.cell), fy = float(y % o.cell) / float(o.cell);
      fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
      const float* r0 = &o.v[size_t(gy) * o.gw + gx];
      const float* r1 = r0 + o.gw;
      return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
    };
    const Octave big = octave(240), mid = octave(60), fine = octave(15);
    const Octave tint[3] = {octave(400), octave(400), octave(400)};
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const uint32_t u = x - x0, v = y - y0;
        const float lum = 0.6f * sample(big, u, v) + 0.3f * sample(mid, u, v) + 0.1f * sample(fine, u, v);
        Rgb c;
        for (int k = 0; k < 3; ++k) {
          const int grain = int(rng.below(7)) + int(rng.below(7)) - 6;
          c[k] = uint8_t(std::clamp(int(lum + 0.35f * (sample(tint[k], u, v) - 128)) + grain, 0, 255));
        }
        put(x, y, c);
      }
  }
};

}  // namespace

RgbaImage png_sample_screen(uint32_t width, uint32_t height);

// Laid out in fractions of the size so smaller samples keep every kind of
// content; all of it opaque.
RgbaImage png_sample_screen(uint32_t width, uint32_t height) {
  Screen s(width, height);
  const uint32_t w = width, h = height;
  auto fx = [&](double f) { return uint32_t(w * f); };
  auto fy = [&](double f) { return uint32_t(h * f); };
  s.gradient(0, 0, w, h, {24, 60, 110}, {150, 90, 160});      // wallpaper
  s.fill(0, 0, w, 28, {30, 32, 36});                          // top bar
  s.text(12, 8, fx(0.3), 28, 20, {225, 225, 225}, {30, 32, 36});
  // Editor window: title, sidebar, a page of text.
  const uint32_t ex0 = fx(0.02), ey0 = fy(0.05), ex1 = fx(0.58), ey1 = fy(0.93);
  s.fill(ex0, ey0, ex1, ey0 + 34, {236, 236, 238});
  s.text(ex0 + 16, ey0 + 11, ex0 + fx(0.2), ey0 + 30, 20, {40, 40, 40}, {236, 236, 238});
  s.fill(ex0, ey0 + 34, ex0 + fx(0.1), ey1, {43, 45, 50});
  s.text(ex0 + 12, ey0 + 50, ex0 + fx(0.1) - 8, ey1, 26, {200, 202, 206}, {43, 45, 50});
  s.fill(ex0 + fx(0.1), ey0 + 34, ex1, ey1, {255, 255, 255});
  s.text(ex0 + fx(0.1) + 30, ey0 + 60, ex1 - 30, ey1 - 20, 19, {30, 30, 30}, {255, 255, 255});
  s.frame(ex0, ey0, ex1, ey1, {120, 120, 130});
  // Viewer window: a photo, a gradient banner, buttons, a caption.
  const uint32_t vx0 = fx(0.61), vy0 = fy(0.08), vx1 = fx(0.98), vy1 = fy(0.9);
  s.fill(vx0, vy0, vx1, vy1, {246, 247, 249});
  s.photo(vx0 + 20, vy0 + 20, vx1 - 20, vy0 + (vy1 - vy0) / 2);
  s.gradient(vx0 + 20, vy0 + (vy1 - vy0) / 2 + 20, vx1 - 20, vy0 + (vy1 - vy0) * 5 / 8,
             {0, 120, 212}, {120, 220, 255});
  for (uint32_t b = 0; b < 4; ++b) {
    const uint32_t bx = vx0 + 20 + b * (vx1 - vx0) / 4, by = vy0 + (vy1 - vy0) * 2 / 3;
    s.fill(bx, by, bx + (vx1 - vx0) / 5, by + 40, {0, 103, 192});
    s.text(bx + 16, by + 14, bx + (vx1 - vx0) / 5 - 16, by + 28, 20, {255, 255, 255}, {0, 103, 192});
  }
  s.text(vx0 + 20, vy0 + (vy1 - vy0) * 3 / 4, vx1 - 20, vy1 - 10, 20, {70, 70, 80}, {246, 247, 249});
  s.frame(vx0, vy0, vx1, vy1, {120, 120, 130});
  const uint32_t bar = h - std::min(h, 48u);                   // task bar with icons
  s.fill(0, bar, w, h, {24, 26, 30});
  for (uint32_t x = 16; x + 32 < fx(0.4); x += 48)
    s.gradient(x, bar + 8, x + 32, bar + 40, {200, 80, 40}, {250, 200, 60});
  return s.img;
}

}  // namespace ostrel
