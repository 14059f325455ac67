// Decoded pixels as the core passes them around.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, rows top-down, RGBA
};

}  // namespace ostrel
