// The OCR's own depthwise convolution layer against OpenCV's convolution
// (one group per channel) and HardSwish, on the shapes the models use and
// on the edges of its blocking: rows narrower than a block, not a multiple
// of it, narrower than the kernel, and every stride.
#include <gtest/gtest.h>

#include "core/outputs/ocr_cv.h"

namespace ostrel::test {
namespace {

// The kernel is square and the padding equal on all four sides; only the stride may differ between
// down and across.
struct Case {
  const char* name;
  int batch, channels, height, width, kernel, stride_y, stride_x, pad;
  bool hard_swish;
};

// A fixed seed gives the same numbers on every run, so a failure can be repeated.
cv::Mat random_blob(std::vector<int> shape, uint64_t seed) {
  cv::Mat m(shape, CV_32F);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, -4.0, 4.0);
  return m;
}

// The result is cloned because the matrix from forward() shares memory with the net, which is gone
// once this function returns.
cv::Mat run(cv::dnn::Net net, const cv::Mat& input) {
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setInput(input);
  return net.forward().clone();
}

TEST(OcrDepthwise, MatchesOpenCvConvolution) {
  const Case cases[] = {
      {"3x3, row narrower than a block", 1, 4, 6, 13, 3, 1, 1, 1, true},
      {"5x5, rows of one block and a part", 1, 3, 7, 45, 5, 1, 1, 2, true},
      {"5x5 without activation", 2, 3, 5, 33, 5, 1, 1, 2, false},
      {"stride 2 down", 1, 2, 9, 40, 5, 2, 1, 2, true},
      {"stride 2 across", 1, 2, 6, 71, 3, 1, 2, 1, true},
      {"stride 2 both ways, odd sizes", 1, 3, 11, 35, 3, 2, 2, 1, false},
      {"one pixel wide, narrower than the kernel", 1, 2, 5, 1, 5, 1, 1, 2, true},
      {"unpadded", 1, 2, 8, 40, 3, 1, 1, 0, false},
  };
  // Must come before the nets run, as OpenCV can create a layer of our type only once it is
  // registered.
  register_ocr_layers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One single-channel filter for each channel, the layout OpenCV expects when the group count
    // equals the channels.
    const cv::Mat weights = random_blob({c.channels, 1, c.kernel, c.kernel}, 1);
    const cv::Mat bias = random_blob({c.channels}, 2);
    const cv::Mat input = random_blob({c.batch, c.channels, c.height, c.width}, 3);

    cv::dnn::LayerParams conv;
    conv.type = "Convolution";
    conv.name = "conv";
    conv.set("kernel_size", c.kernel);
    conv.set("num_output", c.channels);
    // With as many groups as inputs and outputs, each channel is convolved with its own filter
    // alone.
    conv.set("group", c.channels);
    conv.set("stride_h", c.stride_y);
    conv.set("stride_w", c.stride_x);
    conv.set("pad", c.pad);
    conv.set("bias_term", true);
    conv.blobs = {weights, bias.reshape(1, c.channels)};
    cv::dnn::Net reference;
    reference.addLayerToPrev(conv.name, conv.type, conv);
    // OpenCV applies the activation as a separate layer, while ours takes it as a flag and does
    // both in one.
    if (c.hard_swish) {
      cv::dnn::LayerParams act;
      reference.addLayerToPrev("act", "HardSwish", act);
    }

    cv::dnn::LayerParams own;
    own.type = kDepthwiseConvLayer;
    own.name = "own";
    const int stride[] = {c.stride_y, c.stride_x};
    const int pad[] = {c.pad, c.pad, c.pad, c.pad};
    own.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
    own.set("pad", cv::dnn::DictValue::arrayInt(pad, 4));
    own.set("hard_swish", int(c.hard_swish));
    own.blobs = {weights, bias};
    cv::dnn::Net mine;
    mine.addLayerToPrev(own.name, own.type, own);

    const cv::Mat expected = run(reference, input), got = run(mine, input);
    // Shapes must agree before the values can be compared. For "stride 2 both ways" the height is
    // (11 + 2 - 3) / 2 + 1 = 6 and the width (35 + 2 - 3) / 2 + 1 = 18.
    ASSERT_EQ(std::vector<int>(got.size.p, got.size.p + got.dims),
              std::vector<int>(expected.size.p, expected.size.p + expected.dims));
    // The infinity norm is the largest single difference, so one wrong pixel at a block's edge
    // cannot hide in an average.
    EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1e-4);
  }
}

}  // namespace
}  // namespace ostrel::test
