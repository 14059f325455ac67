// The tiles' layout: a weight tile is 16 outputs × 32 channels (one row
// each); an input tile holds 16 pixels × 32 channels as 16 rows of pairs
// (channels 2k and 2k + 1 of a pixel side by side); four sum tiles of
// 16 × 16 floats make the 32 × 32 block. Every input tile meets the high
// and then the low weight tiles.
#include "core/ocr/tiles.h"

#include <cstring>

#include "core/desktop/system.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define OSTREL_TILES
#include <immintrin.h>
#define OSTREL_TILE_CODE __attribute__((target("amx-tile,amx-bf16,avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")))
#else
#define OSTREL_TILE_CODE
#endif

namespace ostrel {
namespace {

constexpr int kDepthStep = 32;              // bf16 numbers of a tile row
constexpr size_t kTileNumbers = 16 * 32;    // bf16 numbers of a tile

int round_up(int v, int to) { return (v + to - 1) / to * to; }

// The nearest bf16 (ties to even) of f, in the low half of a word, and what
// it leaves of f. F and W: float and uint32_t, or vectors of them (passed by
// reference, so the baseline's calling convention never carries them).
template <typename F, typename W>
[[gnu::always_inline]] inline void split(const F& f, W& bf16, F& rest) {
  std::memcpy(&bf16, &f, sizeof bf16);
  bf16 = (bf16 + 0x7FFF + ((bf16 >> 16) & 1)) & 0xFFFF0000u;
  F high;
  std::memcpy(&high, &bf16, sizeof high);
  rest = f - high;
  bf16 >>= 16;
}

}  // namespace

// Run once per layer of every net built, so vectorised where the tiles are.
OSTREL_TILE_CODE TileWeights tile_weights(const float* weights, int outputs, int channels) {
  TileWeights w;
  w.outputs = outputs;
  w.channels = channels;
  const int padded = round_up(channels, kDepthStep);
  w.depth = 2 * padded;
  w.a.assign(size_t(round_up(outputs, kTileOutputs)) * w.depth, 0);
  // Output o's numbers of each step of the depth lie in its row of the
  // step's tile; the tiles of 16 outputs follow one another through the depth.
  const size_t steps = size_t(w.depth / kDepthStep);
  for (int o = 0; o < outputs; ++o) {
    uint16_t* row = &w.a[(size_t(o / kTileRows) * steps * kTileRows + size_t(o % kTileRows)) * kDepthStep];
    for (int c = 0; c < channels; ++c) {
      float rest, unused;
      uint32_t high, low;
      split(weights[size_t(o) * channels + c], high, rest);
      split(rest, low, unused);
      row[size_t(c / kDepthStep) * kTileNumbers + c % kDepthStep] = uint16_t(high);
      row[size_t((padded + c) / kDepthStep) * kTileNumbers + c % kDepthStep] = uint16_t(low);
    }
  }
  return w;
}

size_t tile_block_size(const TileWeights& w) { return size_t(w.depth / 2 / kDepthStep) * 2 * kTileNumbers; }

#ifdef OSTREL_TILES

namespace {

constexpr int kRows = kTileRows;

using Floats = float __attribute__((vector_size(64)));
using Words = uint32_t __attribute__((vector_size(64)));

struct TileConfig {
  uint8_t palette = 1, start_row = 0;
  uint8_t reserved[14] = {};
  uint16_t bytes_per_row[16] = {};
  uint8_t rows[16] = {};
};

}  // namespace

bool tiles_usable() {
  static const bool usable = __builtin_cpu_supports("amx-tile") && __builtin_cpu_supports("amx-bf16") &&
                             __builtin_cpu_supports("avx512bw") && enable_matrix_tiles();
  return usable;
}

// Eight tiles of 16 rows of 64 bytes. Built before any use: GCC 12 drops
// stores to a local configuration that only the tile instruction reads.
const TileConfig kConfig = [] {
  TileConfig config;
  for (int t = 0; t < 8; ++t) {
    config.rows[t] = kRows;
    config.bytes_per_row[t] = 64;
  }
  return config;
}();

OSTREL_TILE_CODE void tiles_begin() { _tile_loadconfig(&kConfig); }

OSTREL_TILE_CODE void tiles_end() { _tile_release(); }

OSTREL_TILE_CODE void tile_pack(const TileWeights& w, const float* in, size_t stride, uint16_t* b) {
  // Row of channel k (even) for pixels half·16 …: its pairs are channels k and k + 1.
  auto row = [&](int k, int half) {
    return reinterpret_cast<Words*>(b + ((size_t(k / kDepthStep) * 2 + half) * kRows + (k % kDepthStep) / 2) *
                                            kDepthStep);
  };
  for (int c = 0; c < w.channels; c += 2) {
    for (int half = 0; half < 2; ++half) {
      Floats f0, f1 = Floats{};
      std::memcpy(&f0, in + size_t(c) * stride + half * 16, sizeof f0);
      if (c + 1 < w.channels) std::memcpy(&f1, in + size_t(c + 1) * stride + half * 16, sizeof f1);
      Floats unused;
      Words even, odd;
      split(f0, even, unused);
      split(f1, odd, unused);
      const Words high = even | odd << 16;
      std::memcpy(row(c, half), &high, sizeof high);
    }
  }
}

OSTREL_TILE_CODE void tile_sums(const TileWeights& w, const uint16_t* b, int first, float* sums) {
  // A tile's 16 rows of weights lie together (1 KiB read in order, not 16
  // rows a layer's depth apart), the high halves' steps before the low ones'.
  const size_t steps = size_t(w.depth / kDepthStep), half = steps / 2;
  const uint16_t* a0 = &w.a[size_t(first / kRows) * steps * kTileNumbers];
  const uint16_t* a1 = a0 + steps * kTileNumbers;
  constexpr size_t a_row = kDepthStep * sizeof(uint16_t);
  _tile_zero(0);
  _tile_zero(1);
  _tile_zero(2);
  _tile_zero(3);
  for (size_t k = 0; k < half; ++k) {
    const uint16_t* bk = b + k * 2 * kTileNumbers;
    // Each weight tile reloaded as soon as its products are under way.
    _tile_loadd(4, a0 + k * kTileNumbers, a_row);
    _tile_loadd(6, bk, 64);
    _tile_loadd(7, bk + kTileNumbers, 64);
    _tile_dpbf16ps(0, 4, 6);
    _tile_loadd(5, a1 + k * kTileNumbers, a_row);
    _tile_dpbf16ps(1, 4, 7);
    _tile_loadd(4, a0 + (half + k) * kTileNumbers, a_row);
    _tile_dpbf16ps(2, 5, 6);
    _tile_dpbf16ps(3, 5, 7);
    _tile_loadd(5, a1 + (half + k) * kTileNumbers, a_row);
    _tile_dpbf16ps(0, 4, 6);
    _tile_dpbf16ps(1, 4, 7);
    _tile_dpbf16ps(2, 5, 6);
    _tile_dpbf16ps(3, 5, 7);
  }
  constexpr size_t row = kTilePixels * sizeof(float);
  _tile_stored(0, sums, row);
  _tile_stored(1, sums + 16, row);
  _tile_stored(2, sums + 16 * kTilePixels, row);
  _tile_stored(3, sums + 16 * kTilePixels + 16, row);
}

#else

bool tiles_usable() { return false; }
void tiles_begin() {}
void tiles_end() {}
void tile_pack(const TileWeights&, const float*, size_t, uint16_t*) {}
void tile_sums(const TileWeights&, const uint16_t*, int, float*) {}

#endif

}  // namespace ostrel
