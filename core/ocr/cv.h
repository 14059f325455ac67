// What the OCR files share of OpenCV. Included by the ocr_*.cpp files only,
// so the rest of the core never sees OpenCV.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include <string>
#include <vector>

#include "core/ocr/engine.h"
#include "core/ocr/layout.h"
#include "core/ocr/recognise.h"

namespace ostrel {

struct OcrNet {
  std::shared_ptr<const char> model;  // the file's bytes: workers build their own net from them
  size_t model_size = 0;
  cv::dnn::Net net;                  // one thread at a time
  std::vector<std::string> symbols;  // recognition: the alphabet, then " "
};

struct OcrPrepared {
  cv::Mat image;  // the source as 8-bit BGR
  cv::Mat blob;   // the detection network's input
};

// The layer types the model conversion gives depthwise convolutions
// (attributes strides, pads, activation), 1×1 ones (activation) and the
// other convolutions of stride 1 (pads, activation), which OpenCV runs
// slowly; activation is "", "relu" or "hard_swish".
inline constexpr const char* kDepthwiseConvLayer = "ostrel.DepthwiseConv";
inline constexpr const char* kPointwiseConvLayer = "ostrel.PointwiseConv";
inline constexpr const char* kDenseConvLayer = "ostrel.DenseConv";
// And the matrix products of two computed inputs ([..., M, K] × [..., K, N]).
inline constexpr const char* kBatchMatMulLayer = "ostrel.BatchMatMul";
// And softmax over the last axis.
inline constexpr const char* kSoftmaxLayer = "ostrel.Softmax";

// Whether a pointwise layer of that size runs on the processor's matrix
// tiles, reading its inputs as bf16 (tiles.h).
bool pointwise_on_tiles(int channels, int outputs);

// Makes the importer build the program's own layers; before any model loads.
void register_ocr_layers();

// OpenCV's matrices from then on in huge pages where large; before any
// model loads (allocator.cpp).
void use_large_page_allocator();

// While one lives, large matrices freed are kept for the next ones
// (allocator.cpp); the last to go frees them. One per OCR call.
struct KeepFreedBlocks {
  KeepFreedBlocks();
  ~KeepFreedBlocks();
  KeepFreedBlocks(const KeepFreedBlocks&) = delete;
  KeepFreedBlocks& operator=(const KeepFreedBlocks&) = delete;
};

// Text boxes in source pixels from the detection network's probability map
// (1 × 1 × H × W) for an image of the given size.
std::vector<TextBox> detect_boxes(const cv::Mat& output, int image_width, int image_height);

// Boxes whose picture would be wider than the recognition network reads
// well cut into pieces at blank gaps of the image: the network's cost and
// memory grow faster than the width, and pieces spread over the nets.
std::vector<TextBox> split_wide_boxes(const cv::Mat& image, const std::vector<TextBox>& boxes);

// The width of a box's picture as the recognition network reads it.
int line_input_width(const TextBox& box);

// The median colour of a BGR picture's outermost rows and columns.
cv::Scalar border_colour(const cv::Mat& bgr);

// The text of one box of the BGR image, read with the recognition network.
LineText read_line(cv::dnn::Net& net, const std::vector<std::string>& symbols, const cv::Mat& image,
                   const TextBox& box);

}  // namespace ostrel
