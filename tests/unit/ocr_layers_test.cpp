// The OCR's own convolution layers against OpenCV's convolution,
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

struct Case {
  const char* name;
  bool depthwise;  // else pointwise
  int batch, channels, outputs, height, width;
  int kernel, stride_y, stride_x, pad;  // depthwise only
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

cv::dnn::Net own(const Case& c, bool depthwise, const cv::Mat& weights, const cv::Mat& bias) {
  cv::dnn::LayerParams p;
  if (depthwise) {
    const int stride[] = {c.stride_y, c.stride_x};
    const int pad[] = {c.pad, c.pad, c.pad, c.pad};
    p.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
    p.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
  }
  p.set("activation", cv::String(c.activation));
  p.set("post_scale", c.scale);
  p.set("post_shift", c.shift);
  p.blobs = {weights, bias};
  cv::dnn::Net net;
  net.addLayerToPrev("own", depthwise ? kDepthwiseConvLayer : kPointwiseConvLayer, p);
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
  const bool depthwise = c.depthwise;
  const cv::Mat weights = random_blob({c.outputs, depthwise ? 1 : c.channels, c.kernel, c.kernel}, 1);
  const cv::Mat bias = random_blob({c.outputs}, 2);
  const cv::Mat input = random_blob({c.batch, c.channels, c.height, c.width}, 3);
  const bool bf16 = !depthwise && pointwise_on_tiles(c.channels, c.outputs);
  const cv::Mat expected = run(reference(c, depthwise, weights, bias), bf16 ? bf16_rounded(input) : input);
  const cv::Mat got = run(own(c, depthwise, weights, bias), input);
  ASSERT_EQ(std::vector<int>(got.size.p, got.size.p + got.dims),
            std::vector<int>(expected.size.p, expected.size.p + expected.dims));
  EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-3);
}

TEST(OcrLayers, MatchOpenCv) {
  register_ocr_layers();
  const Case cases[] = {
      {"3x3, row narrower than a block", true, 1, 4, 4, 6, 13, 3, 1, 1, 1, "hard_swish", 0.5f, -0.25f},
      {"5x5, rows of a block and a part", true, 1, 3, 3, 7, 77, 5, 1, 1, 2, "hard_swish"},
      {"5x5 without activation, batch of 2", true, 2, 3, 3, 5, 33, 5, 1, 1, 2, ""},
      {"stride 2 down", true, 1, 2, 2, 9, 40, 5, 2, 1, 2, "relu"},
      {"stride 2 across", true, 1, 2, 2, 6, 71, 3, 1, 2, 1, "hard_swish"},
      {"stride 2 both ways, odd sizes", true, 1, 3, 3, 11, 35, 3, 2, 2, 1, ""},
      {"one pixel wide, narrower than the kernel", true, 1, 2, 2, 5, 1, 5, 1, 1, 2, "hard_swish"},
      {"unpadded", true, 1, 2, 2, 8, 40, 3, 1, 1, 0, ""},
      {"1x1, plane of whole blocks", false, 1, 16, 32, 4, 16, 1, 1, 1, 0, "hard_swish", 0.75f, 0.5f},
      {"1x1, a block and a part, outputs no whole group", false, 1, 7, 6, 5, 9, 1, 1, 1, 0, "relu"},
      {"1x1, one pixel (after pooling)", false, 1, 12, 3, 1, 1, 1, 1, 1, 0, ""},
      {"1x1, many channels, batch of 2", false, 2, 120, 9, 3, 21, 1, 1, 1, 0, "hard_swish"},
      {"1x1 on tiles, channels and outputs no whole tile, a block and a part", false, 1, 100, 130, 3, 15, 1, 1, 1,
       0, "hard_swish", 0.5f, 0.25f},
      {"1x1 on tiles, whole tiles, batch of 2", false, 2, 128, 128, 2, 32, 1, 1, 1, 0, "relu"},
  };
  for (const Case& c : cases) expect_same_as_opencv(c);
}

}  // namespace
}  // namespace ostrel::test
