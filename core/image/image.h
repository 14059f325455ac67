// Decoded pixels as the core passes them around.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top-down, RGBA
};

// The same layout over pixels held elsewhere (a frame shared with the overlay pages).
struct RgbaView {
  uint32_t width = 0, height = 0;
  std::span<const uint8_t> pixels;
};

}  // namespace ostrel
