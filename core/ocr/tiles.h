// Matrix products on the processor's matrix tiles (Intel AMX), for the 1×1
// convolutions of the OCR networks where the processor has them: a tile
// instruction multiplies a 16 × 32 by a 32 × 16 matrix of bf16 numbers, some
// ten times the work of an AVX-512 multiply-add. bf16 keeps 8 of a float's
// 24 significant bits: every weight is split into a high and a low bf16
// (16 bits together), the inputs are rounded to bf16, and the sums are
// floats. The words read are the same as with floats throughout; rounding
// the weights as well changed some.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

inline constexpr int kTileOutputs = 32;  // outputs of one tile_sums call
inline constexpr int kTilePixels = 32;   // pixels of a packed block
inline constexpr int kTileRows = 16;     // rows of a tile

// A layer's weights (outputs × channels, row-major) split and laid out for
// the tiles, outputs padded with zeros to whole tiles.
struct TileWeights {
  int outputs = 0, channels = 0;
  int depth = 0;  // bf16 numbers per output: the channels' high halves, then their low ones, padded
  std::vector<uint16_t> a;  // tile by tile: 16 outputs' 32 numbers of one step of the depth
};

// Whether this process may use the tiles (asked of the system once).
bool tiles_usable();

TileWeights tile_weights(const float* weights, int outputs, int channels);

// Once per thread before tile_pack and tile_sums, and its end after them.
void tiles_begin();
void tiles_end();

// The inputs of kTilePixels pixels of every channel (channel c's at
// in + c * stride) packed into b, which holds tile_block_size(w) numbers
// (zeros where no channel is).
size_t tile_block_size(const TileWeights& w);
void tile_pack(const TileWeights& w, const float* in, size_t stride, uint16_t* b);

// Sums of outputs first … first + kTileOutputs − 1 over a packed block, as
// kTileOutputs rows of kTilePixels floats.
void tile_sums(const TileWeights& w, const uint16_t* b, int first, float* sums);

}  // namespace ostrel
