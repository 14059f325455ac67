// The program's own layers for the recognition's attention: the products
// of two computed matrices (queries × keys, weights × values, per head) and
// softmax over the last axis. OpenCV 4.6 multiplies the first a number at a
// time and runs the second with the library's exp, one number at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/ocr/simd.h"

namespace ostrel {
namespace {

// ---- batched matrix product ----

// One row of a × b: a holds k numbers, b is k × n, or n × k when
// transposed (long rows of b vectorise, else long columns).
OSTREL_SIMD_CLONES
void product_row(const float* a, const float* b, bool transposed, int k, int n, float* out) {
  if (transposed) {
    // Sums of kLanes lanes: the compiler keeps a float sum in order, one
    // number at a time.
    const int whole = k / kLanes * kLanes;
    for (int x = 0; x < n; ++x) {
      const float* column = b + size_t(x) * k;
      Vec sums{};
      for (int j = 0; j < whole; j += kLanes) {
        Vec va, vb;
        std::memcpy(&va, a + j, sizeof va);
        std::memcpy(&vb, column + j, sizeof vb);
        sums += va * vb;
      }
      float sum = 0;
      for (int l = 0; l < kLanes; ++l) sum += sums[l];
      for (int j = whole; j < k; ++j) sum += a[j] * column[j];
      out[x] = sum;
    }
    return;
  }
  std::fill(out, out + n, 0.0f);
  for (int j = 0; j < k; ++j) {
    const float aj = a[j];
    const float* row = b + size_t(j) * n;
    for (int x = 0; x < n; ++x) out[x] += aj * row[x];
  }
}

// Inputs A [..., M, K] and B [..., K, N], both computed by the network (the
// recognition's attention: queries × keys, weights × values per head), give
// A × B for every leading index. OpenCV 4.6 multiplies them a number at a
// time.
class BatchMatMulLayer : public cv::dnn::Layer {
 public:
  explicit BatchMatMulLayer(const cv::dnn::LayerParams& params) { setParamsFrom(params); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 2 && inputs[0].size() == inputs[1].size() && inputs[0].size() >= 2);
    const cv::dnn::MatShape &a = inputs[0], &b = inputs[1];
    const size_t d = a.size();
    CV_Assert(std::equal(a.begin(), a.end() - 2, b.begin()) && a[d - 1] == b[d - 2]);
    cv::dnn::MatShape out = a;
    out[d - 1] = b[d - 1];
    outputs.assign(1, out);
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override {
    const std::vector<cv::Mat> in = layer_mats(inputs);
    cv::Mat out = layer_mats(outputs)[0];
    CV_Assert(in[0].isContinuous() && in[1].isContinuous() && out.isContinuous() && in[0].type() == CV_32F &&
              in[1].type() == CV_32F);
    const int d = in[0].dims, m = in[0].size[d - 2], k = in[0].size[d - 1], n = in[1].size[d - 1];
    const int rows = int(in[0].total() / size_t(k));  // every leading index's M rows
    const bool transposed = k > n;
    cv::Mat b = in[1];
    if (transposed) {
      b = cv::Mat(int(in[1].total() / size_t(k * n)), k * n, CV_32F);
      for (int i = 0; i < b.rows; ++i) {
        cv::transpose(cv::Mat(k, n, CV_32F, const_cast<float*>(in[1].ptr<float>()) + size_t(i) * k * n),
                      cv::Mat(n, k, CV_32F, b.ptr<float>(i)));
      }
    }
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
      for (int r = range.start; r < range.end; ++r) {
        product_row(in[0].ptr<float>() + size_t(r) * k, b.ptr<float>() + size_t(r / m) * k * n, transposed, k, n,
                    out.ptr<float>() + size_t(r) * n);
      }
    });
  }
};

// ---- softmax ----

OSTREL_SIMD_CLONES
void softmax_row(float* row, int n) {
  const float top = reduce<true>(row, n, row[0]);
  for (int i = 0; i < n; i += kLanes) {
    // The last lanes past the row padded with the top, their results dropped.
    Vec x = Vec{} + top;
    std::memcpy(&x, row + i, sizeof(float) * std::min(kLanes, n - i));
    x -= top;
    exp_nonpositive(x);
    std::memcpy(row + i, &x, sizeof(float) * std::min(kLanes, n - i));
  }
  const float inverse = 1 / reduce<false>(row, n, 0.0f);
  for (int i = 0; i < n; ++i) row[i] *= inverse;
}

// Softmax over the last axis (the attention's weights of every query).
class SoftmaxLayer : public cv::dnn::Layer {
 public:
  explicit SoftmaxLayer(const cv::dnn::LayerParams& params) { setParamsFrom(params); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && !inputs[0].empty());
    outputs = inputs;
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override {
    const cv::Mat in = layer_mats(inputs)[0];
    cv::Mat out = layer_mats(outputs)[0];
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous() && in.total() == out.total());
    const int n = in.size[in.dims - 1], rows = int(in.total() / size_t(n));
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
      for (int r = range.start; r < range.end; ++r) {
        float* row = out.ptr<float>() + size_t(r) * n;
        std::copy_n(in.ptr<float>() + size_t(r) * n, n, row);
        softmax_row(row, n);
      }
    });
  }
};

}  // namespace

cv::Ptr<cv::dnn::Layer> create_batch_matmul_layer(cv::dnn::LayerParams& params) {
  return cv::makePtr<BatchMatMulLayer>(params);
}

cv::Ptr<cv::dnn::Layer> create_softmax_layer(cv::dnn::LayerParams& params) { return cv::makePtr<SoftmaxLayer>(params); }

}  // namespace ostrel
