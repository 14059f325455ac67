// The OCR's own convolution layers (depthwise, 1×1 and dense) against OpenCV's convolution,
// activation and affine layers, on the shapes the models use and on the edges of their
// blocking: rows and planes narrower than a block or not a multiple of it, a
// plane narrower than the kernel, every stride, output channels that are no
// whole group, one-pixel planes, batches. Pointwise layers large enough for
// the matrix tiles, where the processor has them, read their inputs as bf16:
// there OpenCV gets the inputs rounded so.
#include <gtest/gtest.h>

#include <cstring>

#include "core/ocr/cv.h"

namespace ostrel::test {
namespace {

enum class Kind { depthwise, pointwise, dense };

struct Case {
  const char* name;
  Kind kind;
  int batch, channels, outputs, height, width;
  int kernel, stride_y, stride_x, pad;  // stride: depthwise only
  const char* activation;               // "", "relu", "hard_swish"
  float scale = 1, shift = 0;           // after the activation
};

cv::Mat random_blob(std::vector<int> shape, uint64_t seed) {
  cv::Mat m(shape, CV_32F);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, -4.0, 4.0);
  return m;
}

cv::Mat run(cv::dnn::Net net, const cv::Mat& input) {
  net.setInput(input);
  return net.forward().clone();
}

// OpenCV's convolution (grouped when depthwise) and activation.
cv::dnn::Net reference(const Case& c, bool depthwise, const cv::Mat& weights, const cv::Mat& bias) {
  cv::dnn::LayerParams conv;
  conv.set("kernel_size", c.kernel);
  conv.set("num_output", c.outputs);
  conv.set("group", depthwise ? c.channels : 1);
  conv.set("stride_h", c.stride_y);
  conv.set("stride_w", c.stride_x);
  conv.set("pad", c.pad);
  conv.set("bias_term", true);
  conv.blobs = {weights, bias.reshape(1, c.outputs)};
  cv::dnn::Net net;
  net.addLayerToPrev("conv", "Convolution", conv);
  cv::dnn::LayerParams act;
  if (std::string(c.activation) == "relu") net.addLayerToPrev("act", "ReLU", act);
  if (std::string(c.activation) == "hard_swish") net.addLayerToPrev("act", "HardSwish", act);
  cv::dnn::LayerParams affine;
  affine.set("scale", c.scale);
  affine.set("shift", c.shift);
  net.addLayerToPrev("affine", "Power", affine);
  return net;
}

cv::dnn::Net own(const Case& c, const cv::Mat& weights, const cv::Mat& bias) {
  cv::dnn::LayerParams p;
  const int pad[] = {c.pad, c.pad, c.pad, c.pad};
  if (c.kind != Kind::pointwise) p.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
  if (c.kind == Kind::depthwise) {
    const int stride[] = {c.stride_y, c.stride_x};
    p.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
  }
  p.set("activation", cv::String(c.activation));
  p.set("post_scale", c.scale);
  p.set("post_shift", c.shift);
  p.blobs = {weights, bias};
  cv::dnn::Net net;
  const char* type = c.kind == Kind::depthwise   ? kDepthwiseConvLayer
                     : c.kind == Kind::pointwise ? kPointwiseConvLayer
                                                 : kDenseConvLayer;
  net.addLayerToPrev("own", type, p);
  return net;
}

// Every number rounded to the nearest bf16 (8 significant bits, ties to even).
cv::Mat bf16_rounded(const cv::Mat& m) {
  cv::Mat out = m.clone();
  for (float* f = out.ptr<float>(); f != out.ptr<float>() + out.total(); ++f) {
    uint32_t u;
    std::memcpy(&u, f, sizeof u);
    u = (u + 0x7FFF + ((u >> 16) & 1)) & 0xFFFF0000u;
    std::memcpy(f, &u, sizeof u);
  }
  return out;
}

void expect_same_as_opencv(const Case& c) {
  SCOPED_TRACE(c.name);
  const bool depthwise = c.kind == Kind::depthwise;
  const cv::Mat weights = random_blob({c.outputs, depthwise ? 1 : c.channels, c.kernel, c.kernel}, 1);
  const cv::Mat bias = random_blob({c.outputs}, 2);
  const cv::Mat input = random_blob({c.batch, c.channels, c.height, c.width}, 3);
  const bool bf16 = c.kind == Kind::pointwise && pointwise_on_tiles(c.channels, c.outputs);
  const cv::Mat expected = run(reference(c, depthwise, weights, bias), bf16 ? bf16_rounded(input) : input);
  const cv::Mat got = run(own(c, weights, bias), input);
  ASSERT_EQ(std::vector<int>(got.size.p, got.size.p + got.dims),
            std::vector<int>(expected.size.p, expected.size.p + expected.dims));
  EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-3);
}

TEST(OcrLayers, MatchOpenCv) {
  register_ocr_layers();
  const Case cases[] = {
      {"3x3, row narrower than a block", Kind::depthwise, 1, 4, 4, 6, 13, 3, 1, 1, 1, "hard_swish", 0.5f, -0.25f},
      {"5x5, rows of a block and a part", Kind::depthwise, 1, 3, 3, 7, 77, 5, 1, 1, 2, "hard_swish"},
      {"5x5 without activation, batch of 2", Kind::depthwise, 2, 3, 3, 5, 33, 5, 1, 1, 2, ""},
      {"stride 2 down", Kind::depthwise, 1, 2, 2, 9, 40, 5, 2, 1, 2, "relu"},
      {"stride 2 across", Kind::depthwise, 1, 2, 2, 6, 71, 3, 1, 2, 1, "hard_swish"},
      {"stride 2 both ways, odd sizes", Kind::depthwise, 1, 3, 3, 11, 35, 3, 2, 2, 1, ""},
      {"one pixel wide, narrower than the kernel", Kind::depthwise, 1, 2, 2, 5, 1, 5, 1, 1, 2, "hard_swish"},
      {"unpadded", Kind::depthwise, 1, 2, 2, 8, 40, 3, 1, 1, 0, ""},
      {"odd rows two vectors wide", Kind::depthwise, 1, 2, 2, 5, 29, 5, 1, 1, 2, "relu"},
      {"1x1, plane of whole blocks", Kind::pointwise, 1, 16, 32, 4, 16, 1, 1, 1, 0, "hard_swish", 0.75f, 0.5f},
      {"1x1, a block and a part, outputs no whole group", Kind::pointwise, 1, 7, 6, 5, 9, 1, 1, 1, 0, "relu"},
      {"1x1, one pixel (after pooling)", Kind::pointwise, 1, 12, 3, 1, 1, 1, 1, 1, 0, ""},
      {"1x1, many channels, batch of 2", Kind::pointwise, 2, 120, 9, 3, 21, 1, 1, 1, 0, "hard_swish"},
      {"1x1 on tiles, channels and outputs no whole tile, a block and a part", Kind::pointwise, 1, 100, 130, 3, 15, 1, 1, 1,
       0, "hard_swish", 0.5f, 0.25f},
      {"1x1 on tiles, whole tiles, batch of 2", Kind::pointwise, 2, 128, 128, 2, 32, 1, 1, 1, 0, "relu"},
      {"1x1 on tiles, runs of blocks and a part", Kind::pointwise, 1, 96, 130, 9, 41, 1, 1, 1, 0, "hard_swish"},
      {"3x3 dense, rows of a block and a part, batch of 2", Kind::dense, 2, 5, 11, 4, 61, 3, 1, 1, 1, "hard_swish",
       0.5f, 0.25f},
      {"5x5 dense, plane narrower than the kernel's reach", Kind::dense, 1, 3, 4, 3, 2, 5, 1, 1, 2, "relu"},
      {"3x3 dense, unpadded", Kind::dense, 1, 4, 2, 6, 9, 3, 1, 1, 0, ""},
  };
  for (const Case& c : cases) expect_same_as_opencv(c);
}

// The attention's products: every head's rows of A times its B, against
// OpenCV's matrix product head by head; B wider than deep and deeper than
// wide (read by columns).
void expect_batch_product(int m, int k, int n) {
  SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(k) + " by " + std::to_string(k) + "x" + std::to_string(n));
  const cv::Mat a = random_blob({1, 3, m, k}, 4), b = random_blob({1, 3, k, n}, 5);
  cv::dnn::Net net;
  cv::dnn::LayerParams p;
  const int id = net.addLayer("product", kBatchMatMulLayer, p);
  net.setInputsNames({"a", "b"});
  net.connect(0, 0, id, 0);
  net.connect(0, 1, id, 1);
  net.setInput(a, "a");
  net.setInput(b, "b");
  const cv::Mat got = net.forward().clone();
  ASSERT_EQ(std::vector<int>(got.size.p, got.size.p + got.dims), (std::vector<int>{1, 3, m, n}));
  for (int head = 0; head < 3; ++head) {
    cv::Mat expected;
    cv::gemm(cv::Mat(m, k, CV_32F, const_cast<float*>(a.ptr<float>(0, head))),
             cv::Mat(k, n, CV_32F, const_cast<float*>(b.ptr<float>(0, head))), 1, cv::Mat(), 0, expected);
    EXPECT_LE(cv::norm(cv::Mat(m, n, CV_32F, const_cast<float*>(got.ptr<float>(0, head))), expected, cv::NORM_INF),
              1e-3)
        << "head " << head;
  }
}

TEST(OcrLayers, BatchMatMulMultipliesEveryHead) {
  register_ocr_layers();
  expect_batch_product(5, 7, 18);
  expect_batch_product(6, 40, 3);
}

// Softmax over the last axis against OpenCV's, rows wider than a vector and
// narrower, with differences far past what a float's exp holds.
TEST(OcrLayers, SoftmaxMatchesOpenCv) {
  register_ocr_layers();
  for (const int n : {3, 37}) {
    cv::Mat input = random_blob({1, 2, 5, n}, 6) * 30;
    input.ptr<float>()[1] = -1e4f;
    cv::dnn::LayerParams p, theirs;
    theirs.set("axis", 3);
    cv::dnn::Net own, reference;
    own.addLayerToPrev("own", kSoftmaxLayer, p);
    reference.addLayerToPrev("softmax", "Softmax", theirs);
    const cv::Mat got = run(own, input), expected = run(reference, input);
    EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-6) << "rows of " << n;
  }
}

}  // namespace
}  // namespace ostrel::test
