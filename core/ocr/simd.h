// What the OCR's own layers (layers.cpp, attention.cpp) share: the vector
// type their loops are written in and how those loops are built.
#pragma once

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

namespace ostrel {

// Sixteen floats: one AVX-512 register, two AVX ones, four SSE ones. Loaded
// and stored with memcpy, which compiles to unaligned moves.
using Vec = float __attribute__((vector_size(64)));
inline constexpr int kLanes = 16;

inline std::vector<cv::Mat> layer_mats(cv::InputArrayOfArrays arrays) {
  std::vector<cv::Mat> out;
  arrays.getMatVector(out);
  return out;
}

// The attention's layers (attention.cpp).
cv::Ptr<cv::dnn::Layer> create_batch_matmul_layer(cv::dnn::LayerParams& params);
cv::Ptr<cv::dnn::Layer> create_softmax_layer(cv::dnn::LayerParams& params);

}  // namespace ostrel
