// Depthwise convolution (one k×k filter per channel), optionally followed by
// HardSwish, as an OpenCV layer. OpenCV 4.6 runs these through its general
// convolution at about a tenth of the speed of its pointwise ones, and they
// are half the recognition network's time; the model conversion renames them
// to "ostrel.DepthwiseConv" so the importer builds this layer instead.
#include <algorithm>
#include <mutex>

#include "core/outputs/ocr_cv.h"

namespace ostrel {
namespace {

// Built for AVX-512 and AVX2 besides the baseline; the loader picks the best
// the processor has.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define OSTREL_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define OSTREL_SIMD_CLONES
#endif

struct Plane {
  const float* weights;  // kh × kw
  float bias;
};

struct Geometry {
  int kh, kw, stride_y, stride_x;
  int padded_w;     // row length of the zero-padded input plane
  int out_h, out_w;
  bool hard_swish;
};

constexpr int kBlock = 32;  // output pixels summed in registers at a time

// One output plane from its zero-padded input plane, which has kBlock ×
// stride_x floats of slack after its last row.
OSTREL_SIMD_CLONES
void convolve_plane(const float* __restrict padded, const Plane& p, const Geometry& g, float* __restrict out) {
  const int kh = g.kh, kw = g.kw, sx = g.stride_x;
  for (int oy = 0; oy < g.out_h; ++oy) {
    const float* rows = padded + size_t(oy * g.stride_y) * g.padded_w;
    for (int ox0 = 0; ox0 < g.out_w; ox0 += kBlock) {
      float acc[kBlock];
      for (int j = 0; j < kBlock; ++j) acc[j] = p.bias;
      for (int ky = 0; ky < kh; ++ky) {
        const float* row = rows + size_t(ky) * g.padded_w + ox0 * sx;
        for (int kx = 0; kx < kw; ++kx) {
          const float w = p.weights[ky * kw + kx];
          const float* __restrict in = row + kx;
          if (sx == 1) {
            for (int j = 0; j < kBlock; ++j) acc[j] += w * in[j];
          } else {
            for (int j = 0; j < kBlock; ++j) acc[j] += w * in[j * sx];
          }
        }
      }
      if (g.hard_swish) {
        for (int j = 0; j < kBlock; ++j) acc[j] *= std::clamp(acc[j] + 3.0f, 0.0f, 6.0f) * (1.0f / 6.0f);
      }
      std::copy(acc, acc + std::min(kBlock, g.out_w - ox0), out + size_t(oy) * g.out_w + ox0);
    }
  }
}

class DepthwiseConvLayer : public cv::dnn::Layer {
 public:
  explicit DepthwiseConvLayer(const cv::dnn::LayerParams& params) {
    setParamsFrom(params);
    CV_Assert(blobs.size() == 2 && blobs[0].dims == 4 && blobs[0].size[1] == 1 &&
              int(blobs[1].total()) == blobs[0].size[0]);
    const cv::dnn::DictValue stride = params.get("stride");
    const cv::dnn::DictValue pad = params.get("pad");
    CV_Assert(stride.size() == 2 && pad.size() == 4);
    stride_y_ = stride.get<int>(0), stride_x_ = stride.get<int>(1);
    pad_top_ = pad.get<int>(0), pad_left_ = pad.get<int>(1);
    pad_bottom_ = pad.get<int>(2), pad_right_ = pad.get<int>(3);
    hard_swish_ = params.get<int>("hard_swish", 0) != 0;
    CV_Assert(stride_y_ > 0 && stride_x_ > 0);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<DepthwiseConvLayer>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == blobs[0].size[0]);
    const cv::dnn::MatShape& in = inputs[0];
    const int out_h = (in[2] + pad_top_ + pad_bottom_ - blobs[0].size[2]) / stride_y_ + 1;
    const int out_w = (in[3] + pad_left_ + pad_right_ - blobs[0].size[3]) / stride_x_ + 1;
    outputs.assign(1, cv::dnn::MatShape{in[0], in[1], out_h, out_w});
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputs_arr.getMatVector(inputs);
    outputs_arr.getMatVector(outputs);
    const cv::Mat& in = inputs[0];
    cv::Mat& out = outputs[0];
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous() && out.dims == 4 && out.total() > 0);
    const int channels = in.size[1], h = in.size[2], w = in.size[3];
    const Geometry g{blobs[0].size[2], blobs[0].size[3], stride_y_, stride_x_, w + pad_left_ + pad_right_,
                     out.size[2], out.size[3], hard_swish_};
    const int padded_h = h + pad_top_ + pad_bottom_;
    const float* weights = blobs[0].ptr<float>();
    const float* bias = blobs[1].ptr<float>();
    cv::parallel_for_(cv::Range(0, in.size[0] * channels), [&](const cv::Range& range) {
      std::vector<float> padded(size_t(padded_h) * g.padded_w + size_t(kBlock) * g.stride_x, 0.0f);
      for (int plane = range.start; plane < range.end; ++plane) {
        const int c = plane % channels;
        const float* src = in.ptr<float>() + size_t(plane) * h * w;
        for (int y = 0; y < h; ++y) {
          std::copy(src + size_t(y) * w, src + size_t(y + 1) * w,
                    padded.begin() + ptrdiff_t(y + pad_top_) * g.padded_w + pad_left_);
        }
        const Plane p{weights + size_t(c) * g.kh * g.kw, bias[c]};
        convolve_plane(padded.data(), p, g, out.ptr<float>() + size_t(plane) * g.out_h * g.out_w);
      }
    });
  }

 private:
  int stride_y_ = 1, stride_x_ = 1;
  int pad_top_ = 0, pad_left_ = 0, pad_bottom_ = 0, pad_right_ = 0;
  bool hard_swish_ = false;
};

}  // namespace

void register_ocr_layers() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::dnn::LayerFactory::registerLayer(kDepthwiseConvLayer, DepthwiseConvLayer::create);
  });
}

}  // namespace ostrel
