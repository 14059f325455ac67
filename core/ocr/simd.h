// What the OCR's own layers (layers.cpp, attention.cpp) share: the vector
// type their loops are written in and how those loops are built.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/ocr/cv.h"

// Built for AVX-512 and AVX2 besides the baseline; the loader picks the best
// the processor has. Not under sanitizers: their runtime is not up yet when
// the loader runs the picking code.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define OSTREL_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#define OSTREL_X86_KERNELS
#else
#define OSTREL_SIMD_CLONES
#endif

// No multiply and add fused into one rounding in the function (GCC fuses
// them where the processor has the instruction, as the clones above do).
#if defined(__GNUC__) && !defined(__clang__)
#define OSTREL_UNFUSED __attribute__((optimize("fp-contract=off")))
#else
#define OSTREL_UNFUSED
#endif

namespace ostrel {

// Sixteen floats: one AVX-512 register, two AVX ones, four SSE ones. Loaded
// and stored with memcpy, which compiles to unaligned moves.
using Vec = float __attribute__((vector_size(64)));
inline constexpr int kLanes = 16;

// The compiler keeps a float reduction in order, one number at a time;
// these run kLanes lanes, then add or compare the lanes.
template <bool Max>
[[gnu::always_inline]] inline float reduce(const float* v, int n, float start) {
  Vec lanes = Vec{} + start;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Vec x;
    std::memcpy(&x, v + i, sizeof x);
    if constexpr (Max) {
      lanes = lanes > x ? lanes : x;
    } else {
      lanes += x;
    }
  }
  float out = start;
  for (int l = 0; l < kLanes; ++l) out = Max ? std::max(out, lanes[l]) : out + lanes[l];
  for (; i < n; ++i) out = Max ? std::max(out, v[i]) : out + v[i];
  return out;
}

using Ints = int32_t __attribute__((vector_size(64)));

// The exponentials of kLanes numbers x ≤ 0 at once, in place (by
// reference, so the baseline's calling convention never carries a Vec), to
// a few units in the last place: 2^(x log2 e) as 2^n × 2^f with f in
// [−½, ½] by its series to f^6 (the next term is below 2^−23), where the
// library's exp runs a number at a time.
[[gnu::always_inline]] inline void exp_nonpositive(Vec& x) {
  const Vec low = Vec{} - 87.0f;
  const Vec t = (x > low ? x : low) * 1.44269504f;
  const Ints n = -__builtin_convertvector(0.5f - t, Ints);  // t rounded: 0.5 − t ≥ 0 truncates down
  const Vec f = (t - __builtin_convertvector(n, Vec)) * 0.693147181f;
  const Vec p =
      1 + f * (1 + f * (1.0f / 2 + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720))))));
  const Ints bits = (n + 127) << 23;  // 2^n
  Vec scale;
  std::memcpy(&scale, &bits, sizeof scale);
  x = p * scale;
}

inline std::vector<cv::Mat> layer_mats(cv::InputArrayOfArrays arrays) {
  std::vector<cv::Mat> out;
  arrays.getMatVector(out);
  return out;
}

// The attention's layers (attention.cpp).
cv::Ptr<cv::dnn::Layer> create_batch_matmul_layer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> create_softmax_layer(cv::dnn::LayerParams& params);

}  // namespace ostrel
