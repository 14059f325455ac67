// The test pattern: every pixel differs from its neighbours in all three
// channels, so a shifted, mirrored or channel-swapped grab cannot match.
#pragma once

#include <cstdint>

struct PatternPixel { uint8_t r, g, b; };

inline PatternPixel pattern_pixel(int x, int y) {
  return {uint8_t(x * 7 + y), uint8_t(x + y * 3), uint8_t((x ^ y) * 5)};
}
