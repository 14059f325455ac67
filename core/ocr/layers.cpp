// The program's own OpenCV layers for the convolutions that make up most of
// the OCR networks, each with the activation and the scalar affine step
// after it fused: depthwise (one k×k filter per channel), pointwise (1×1, a
// matrix product per pixel) and dense (k×k over all channels, stride 1).
// OpenCV 4.6 runs depthwise ones at about a tenth of the speed of its other
// convolutions, pointwise ones with few channels poorly, and dense ones at
// about half these layers' speed. The model conversion renames the nodes
// so the importer builds these layers (and attention.cpp's) instead.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/ocr/cv.h"
#include "core/ocr/simd.h"
#include "core/ocr/tiles.h"

namespace ostrel {
namespace {

// Output pixels of a depthwise row summed in registers at a time: enough
// independent sums to hide the latency of a multiply-add.
constexpr int kRowBlock = 4 * kLanes;
constexpr int kMaxTaps = 7 * 7;  // of a depthwise filter
// Blocks of pixels packed for the matrix tiles at a time: their weights are
// read once for them all.
constexpr int kTileRun = 8;

enum class Activation { none, relu, hard_swish };

// What happens to a convolution's sums: the activation, then x * scale + shift.
struct Output {
  Activation act = Activation::none;
  float scale = 1, shift = 0;
};

Output output_of(const cv::dnn::LayerParams& params) {
  Output out{Activation::none, params.get<float>("post_scale", 1.0f), params.get<float>("post_shift", 0.0f)};
  const std::string name = params.get<cv::String>("activation", "");
  if (name == "relu") {
    out.act = Activation::relu;
  } else if (name == "hard_swish") {
    out.act = Activation::hard_swish;
  } else if (!name.empty()) {
    CV_Error(cv::Error::StsBadArg, "unknown activation " + name);
  }
  return out;
}

inline void store(const float* sums, int n, const Output& o, float* out) {
  for (int j = 0; j < n; ++j) {
    const float v = sums[j];
    const float a = o.act == Activation::relu         ? std::max(v, 0.0f)
                    : o.act == Activation::hard_swish ? v * std::clamp(v + 3.0f, 0.0f, 6.0f) * (1.0f / 6.0f)
                                                      : v;
    out[j] = a * o.scale + o.shift;
  }
}

// Sums of a tile (rows of kTilePixels floats) plus each row's bias through
// the activation into rows of out, n floats each. Rounded as the baseline
// code did it before it was vectorised: no multiply and add fused, or a
// near tie between two symbols of a line may go the other way.
OSTREL_SIMD_CLONES OSTREL_UNFUSED
void store_tile(const float* sums, const float* bias, int rows, int n, const Output& o, float* out,
                size_t out_step) {
  for (int r = 0; r < rows; ++r) {
    float row[kTilePixels];
    for (int v = 0; v < kTilePixels / kLanes; ++v) {
      Vec x;
      std::memcpy(&x, sums + size_t(r) * kTilePixels + v * kLanes, sizeof x);
      x += bias[r];
      const Vec zero{};
      if (o.act == Activation::relu) {
        x = x > zero ? x : zero;
      } else if (o.act == Activation::hard_swish) {
        Vec t = x + 3.0f;
        t = t > zero ? t : zero;
        t = t < 6.0f ? t : Vec{} + 6.0f;
        x = x * t * (1.0f / 6.0f);
      }
      x = x * o.scale + o.shift;
      // A whole block straight to the output (no copy of a length known
      // only at run time).
      std::memcpy((n == kTilePixels ? out + size_t(r) * out_step : row) + v * kLanes, &x, sizeof x);
    }
    if (n < kTilePixels) std::memcpy(out + size_t(r) * out_step, row, size_t(n) * sizeof(float));
  }
}

// ---- depthwise ----

// The zero-padded input plane is stored with every row split into stride_x
// phases (columns x ≡ 0, 1, … mod stride_x), so that each filter tap reads
// its inputs contiguously whatever the stride.
struct DepthwiseGeometry {
  int kh, kw, stride_y, stride_x;
  int phase_w;  // columns of a phase; a row holds stride_x of them
  int out_h, out_w;
  Output post;
  size_t row() const { return size_t(phase_w) * stride_x; }
};

// Rows × Vecs vectors of outputs (n of each row kept), summed in registers
// over the taps: output row r reads its inputs from in + r * step on. Two
// rows of four vectors keep eight sums going, as many as the multiply-adds
// in flight.
template <int Rows, int Vecs>
[[gnu::always_inline]] inline void depthwise_tile(const float* in, size_t step, const size_t* taps, int tap_count,
                                                  const float* weights, float bias, int n, const Output& post,
                                                  float* out, size_t out_step) {
  Vec acc[Rows][Vecs];
  for (auto& row : acc) {
    for (Vec& a : row) a = Vec{} + bias;
  }
  for (int k = 0; k < tap_count; ++k) {
    const float w = weights[k];
    const float* at = in + taps[k];
    for (int r = 0; r < Rows; ++r) {
      for (int v = 0; v < Vecs; ++v) {
        Vec x;
        std::memcpy(&x, at + r * step + v * kLanes, sizeof x);
        acc[r][v] += w * x;
      }
    }
  }
  for (int r = 0; r < Rows; ++r) {
    float sums[Vecs * kLanes];
    std::memcpy(sums, acc[r], sizeof acc[r]);
    store(sums, n, post, out + r * out_step);
  }
}

// One output plane from its padded, phase-split input plane, which has
// kRowBlock floats of slack after its last row.
OSTREL_SIMD_CLONES
void depthwise_plane(const float* padded, const float* weights, float bias, const DepthwiseGeometry& g,
                     float* out) {
  const size_t row = g.row(), step = size_t(g.stride_y) * row;
  // Where each tap's inputs start, from the first of its output row (no
  // division in the loop below).
  size_t taps[kMaxTaps];
  const int tap_count = g.kh * g.kw;
  for (int ky = 0; ky < g.kh; ++ky) {
    for (int kx = 0; kx < g.kw; ++kx) {
      taps[ky * g.kw + kx] = ky * row + size_t(kx % g.stride_x) * g.phase_w + kx / g.stride_x;
    }
  }
  for (int oy = 0; oy < g.out_h; oy += 2) {
    const bool two = oy + 1 < g.out_h;
    const float* in = padded + size_t(oy) * step;
    for (int ox0 = 0; ox0 < g.out_w; ox0 += kRowBlock) {
      const int n = std::min(kRowBlock, g.out_w - ox0);
      float* o = out + size_t(oy) * g.out_w + ox0;
      // Two rows where there are two; the last block of a row only as wide
      // as it needs.
      switch ((n + kLanes - 1) / kLanes * 2 - two) {
        case 1: depthwise_tile<2, 1>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 2: depthwise_tile<1, 1>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 3: depthwise_tile<2, 2>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 4: depthwise_tile<1, 2>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 5: depthwise_tile<2, 3>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 6: depthwise_tile<1, 3>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        case 7: depthwise_tile<2, 4>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
        default: depthwise_tile<1, 4>(in + ox0, step, taps, tap_count, weights, bias, n, g.post, o, g.out_w); break;
      }
    }
  }
}

// Attributes: stride [y, x], pad [top, left, bottom, right], activation,
// post_scale, post_shift.
// Blobs: weights C × 1 × kh × kw, bias C.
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
    post_ = output_of(params);
    CV_Assert(stride_y_ > 0 && stride_x_ > 0 && blobs[0].size[2] * blobs[0].size[3] <= kMaxTaps);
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

  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override {
    const cv::Mat in = layer_mats(inputs)[0];
    cv::Mat out = layer_mats(outputs)[0];
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous() && out.dims == 4 && out.total() > 0);
    const int channels = in.size[1], h = in.size[2], w = in.size[3];
    const int padded_w = w + pad_left_ + pad_right_, padded_h = h + pad_top_ + pad_bottom_;
    const DepthwiseGeometry g{blobs[0].size[2], blobs[0].size[3], stride_y_, stride_x_,
                              (padded_w + stride_x_ - 1) / stride_x_, out.size[2], out.size[3], post_};
    const float* weights = blobs[0].ptr<float>();
    const float* bias = blobs[1].ptr<float>();
    cv::parallel_for_(cv::Range(0, in.size[0] * channels), [&](const cv::Range& range) {
      std::vector<float> padded(size_t(padded_h) * g.row() + kRowBlock, 0.0f);
      for (int plane = range.start; plane < range.end; ++plane) {
        const int c = plane % channels;
        const float* src = in.ptr<float>() + size_t(plane) * h * w;
        for (int y = 0; y < h; ++y) {
          float* row = padded.data() + size_t(y + pad_top_) * g.row();
          const float* line = src + size_t(y) * w;
          if (stride_x_ == 1) {
            std::copy(line, line + w, row + pad_left_);
            continue;
          }
          for (int phase = 0; phase < stride_x_; ++phase) {
            // Padded columns phase, phase + stride_x, …: input columns from phase − pad_left.
            float* dst = row + size_t(phase) * g.phase_w;
            for (int q = 0, x = phase - pad_left_; q < g.phase_w; ++q, x += stride_x_) {
              if (x >= 0 && x < w) dst[q] = line[x];
            }
          }
        }
        depthwise_plane(padded.data(), weights + size_t(c) * g.kh * g.kw, bias[c], g,
                        out.ptr<float>() + size_t(plane) * g.out_h * g.out_w);
      }
    });
  }

 private:
  int stride_y_ = 1, stride_x_ = 1;
  int pad_top_ = 0, pad_left_ = 0, pad_bottom_ = 0, pad_right_ = 0;
  Output post_;
};

// ---- pointwise ----

// A block's inputs for the tiles: rows of `row` floats, each read at `taps`
// offsets 0, 1, …, with a weight each (a 1×1 layer: a row per channel and
// one tap; a k × k one: a row per channel and kernel row, k taps).
struct Packed {
  const float* data;
  int rows, taps, row;
};

// A tile of Group output channels × Vecs vectors of pixels, summed in
// registers over all rows and taps: per tap Vecs loads and Group broadcasts
// feed Group × Vecs multiply-adds, so the multiply-adds, not the loads, set
// the pace. weights: per group of outputs, rows × taps × Group.
template <int Group, int Vecs>
[[gnu::always_inline]] inline void pointwise_tiles(const Packed& in, const float* weights, const float* bias,
                                                   int outputs, const Output& post, int n, float* out,
                                                   size_t out_step) {
  constexpr int block = Vecs * kLanes;
  const size_t depth = size_t(in.rows) * in.taps;
  for (int o0 = 0; o0 < outputs; o0 += Group) {
    Vec acc[Group][Vecs];
    for (int k = 0; k < Group; ++k) {
      for (int v = 0; v < Vecs; ++v) acc[k][v] = Vec{} + bias[o0 + k];
    }
    const float* w = weights + size_t(o0) * depth;
    for (int r = 0; r < in.rows; ++r) {
      for (int t = 0; t < in.taps; ++t, w += Group) {
        Vec x[Vecs];
        for (int v = 0; v < Vecs; ++v) std::memcpy(&x[v], in.data + size_t(r) * in.row + t + v * kLanes, sizeof x[v]);
        for (int k = 0; k < Group; ++k) {
          for (int v = 0; v < Vecs; ++v) acc[k][v] += w[k] * x[v];
        }
      }
    }
    for (int k = 0; k < Group && o0 + k < outputs; ++k) {
      float sums[block];
      std::memcpy(sums, acc[k], sizeof acc[k]);
      store(sums, n, post, out + size_t(o0 + k) * out_step);
    }
  }
}

using PointwiseTiles = void (*)(const Packed&, const float*, const float*, int, const Output&, int, float*, size_t);

// The tile for the registers at hand: 32 of 16 floats with AVX-512, 16 of 8
// with AVX2 (a Vec takes two), fewer elsewhere.
struct PointwiseKernel {
  int group, block;
  PointwiseTiles tiles;
};

#ifdef OSTREL_X86_KERNELS
__attribute__((target("arch=x86-64-v4"))) void pointwise_v4(const Packed& in, const float* weights, const float* bias,
                                                             int outputs, const Output& post, int n, float* out,
                                                             size_t out_step) {
  pointwise_tiles<8, 3>(in, weights, bias, outputs, post, n, out, out_step);
}

__attribute__((target("arch=x86-64-v3"))) void pointwise_v3(const Packed& in, const float* weights, const float* bias,
                                                             int outputs, const Output& post, int n, float* out,
                                                             size_t out_step) {
  pointwise_tiles<4, 1>(in, weights, bias, outputs, post, n, out, out_step);
}
#endif

void pointwise_default(const Packed& in, const float* weights, const float* bias, int outputs, const Output& post,
                       int n, float* out, size_t out_step) {
  pointwise_tiles<4, 1>(in, weights, bias, outputs, post, n, out, out_step);
}

PointwiseKernel pointwise_kernel() {
#ifdef OSTREL_X86_KERNELS
  if (__builtin_cpu_supports("x86-64-v4")) return {8, 3 * kLanes, pointwise_v4};
  if (__builtin_cpu_supports("x86-64-v3")) return {4, kLanes, pointwise_v3};
#endif
  return {4, kLanes, pointwise_default};
}

// A layer's weights (outputs × depth) and bias regrouped for the kernel's
// tiles, both padded with zeros to whole groups of outputs.
struct GroupedWeights {
  std::vector<float> weights, bias;
};

GroupedWeights grouped(const cv::Mat& weights, const cv::Mat& bias, int group) {
  const int outputs = weights.size[0], depth = int(weights.total() / size_t(outputs));
  const int padded = (outputs + group - 1) / group * group;
  GroupedWeights g{std::vector<float>(size_t(padded) * depth, 0.0f), std::vector<float>(size_t(padded), 0.0f)};
  const float* w = weights.ptr<float>();
  for (int o = 0; o < outputs; ++o) {
    g.bias[size_t(o)] = bias.ptr<float>()[o];
    for (int d = 0; d < depth; ++d) g.weights[(size_t(o / group) * depth + d) * group + o % group] = w[size_t(o) * depth + d];
  }
  return g;
}

// Attributes: activation, post_scale, post_shift. Blobs: weights K × C × 1 × 1, bias K.
class PointwiseConvLayer : public cv::dnn::Layer {
 public:
  explicit PointwiseConvLayer(const cv::dnn::LayerParams& params) : kernel_(pointwise_kernel()) {
    setParamsFrom(params);
    CV_Assert(blobs.size() == 2 && blobs[0].dims == 4 && blobs[0].size[2] == 1 && blobs[0].size[3] == 1 &&
              int(blobs[1].total()) == blobs[0].size[0]);
    post_ = output_of(params);
    outputs_ = blobs[0].size[0], channels_ = blobs[0].size[1];
    // One copy of the weights, for the tiles or for the registers.
    if (pointwise_on_tiles(channels_, outputs_)) {
      tiles_ = tile_weights(blobs[0].ptr<float>(), outputs_, channels_);
      grouped_.bias.assign(blobs[1].ptr<float>(), blobs[1].ptr<float>() + outputs_);
    } else {
      grouped_ = grouped(blobs[0], blobs[1], kernel_.group);
    }
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<PointwiseConvLayer>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == channels_);
    outputs.assign(1, cv::dnn::MatShape{inputs[0][0], outputs_, inputs[0][2], inputs[0][3]});
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override {
    const cv::Mat in = layer_mats(inputs)[0];
    cv::Mat out = layer_mats(outputs)[0];
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous() && out.dims == 4);
    const size_t pixels = size_t(in.size[2]) * in.size[3];
    if (!tiles_.a.empty()) return forward_on_tiles(in, out, pixels);
    const int block = kernel_.block;
    const int blocks = int((pixels + block - 1) / block);
    cv::parallel_for_(cv::Range(0, in.size[0] * blocks), [&](const cv::Range& range) {
      std::vector<float> packed(size_t(channels_) * block, 0.0f);
      for (int b = range.start; b < range.end; ++b) {
        const int image = b / blocks;
        const size_t p0 = size_t(b % blocks) * block;
        const int n = int(std::min<size_t>(block, pixels - p0));
        const float* src = in.ptr<float>() + size_t(image) * channels_ * pixels + p0;
        // A whole block is read where it lies, a channel's pixels a plane
        // apart; only the last, partial one is copied out first.
        Packed rows{src, channels_, 1, int(pixels)};
        if (n < block) {
          for (int c = 0; c < channels_; ++c) std::copy_n(src + size_t(c) * pixels, n, &packed[size_t(c) * block]);
          rows = {packed.data(), channels_, 1, block};
        }
        kernel_.tiles(rows, grouped_.weights.data(), grouped_.bias.data(), outputs_, post_, n,
                      out.ptr<float>() + size_t(image) * outputs_ * pixels + p0, pixels);
      }
    });
  }

 private:
  // Blocks of kTilePixels pixels, a run of them packed at once so that the
  // weights are read once for the run; the last, partial block copied out
  // first, so the packing reads whole blocks. Few runs (a short line) are
  // shared out by outputs as well, so that every thread has work.
  void forward_on_tiles(const cv::Mat& in, cv::Mat& out, size_t pixels) {
    const int blocks = int((pixels + kTilePixels - 1) / kTilePixels);
    const int runs = (blocks + kTileRun - 1) / kTileRun;
    const int groups = (outputs_ + kTileOutputs - 1) / kTileOutputs;
    const int parts = std::clamp(2 * cv::getNumThreads() / runs, 1, groups);
    const size_t block_size = tile_block_size(tiles_);
    cv::parallel_for_(
        cv::Range(0, in.size[0] * runs * parts),
        [&](const cv::Range& range) {
          std::vector<uint16_t> packed(block_size * kTileRun, 0);
          std::vector<float> part, sums(size_t(kTileOutputs) * kTilePixels);
          tiles_begin();
          for (int task = range.start; task < range.end; ++task) {
            const int image = task / (runs * parts), run = task / parts % runs, share = task % parts;
            const int first = run * kTileRun, count = std::min(kTileRun, blocks - first);
            const float* src = in.ptr<float>() + size_t(image) * channels_ * pixels;
            float* dst = out.ptr<float>() + size_t(image) * outputs_ * pixels;
            for (int b = 0; b < count; ++b) {
              const size_t p0 = size_t(first + b) * kTilePixels;
              const int n = int(std::min<size_t>(kTilePixels, pixels - p0));
              if (n < kTilePixels) {
                part.assign(size_t(channels_) * kTilePixels, 0.0f);
                for (int c = 0; c < channels_; ++c) {
                  std::copy_n(src + size_t(c) * pixels + p0, n, &part[size_t(c) * kTilePixels]);
                }
                tile_pack(tiles_, part.data(), kTilePixels, &packed[block_size * b]);
              } else {
                tile_pack(tiles_, src + p0, pixels, &packed[block_size * b]);
              }
            }
            for (int g = share * groups / parts; g < (share + 1) * groups / parts; ++g) {
              const int o0 = g * kTileOutputs;
              for (int b = 0; b < count; ++b) {
                const size_t p0 = size_t(first + b) * kTilePixels;
                tile_sums(tiles_, &packed[block_size * b], o0, sums.data());
                store_tile(sums.data(), &grouped_.bias[size_t(o0)], std::min(kTileOutputs, outputs_ - o0),
                           int(std::min<size_t>(kTilePixels, pixels - p0)), post_, dst + size_t(o0) * pixels + p0,
                           pixels);
              }
            }
          }
          tiles_end();
        },
        in.size[0] * runs * parts);
  }

  PointwiseKernel kernel_;
  TileWeights tiles_;
  Output post_;
  int outputs_ = 0, channels_ = 0;
  GroupedWeights grouped_;
};

// ---- dense ----

// Attributes: pad [top, left, bottom, right], activation, post_scale,
// post_shift. Blobs: weights K × C × kh × kw, bias K. Stride 1. Every output
// pixel is the product of the weights with its C × kh × kw inputs, so a
// block of a row's pixels runs through the 1×1 layer's tiles with a packed
// row per channel and kernel row (zeros where it reaches into the padding),
// read at kw taps.
class DenseConvLayer : public cv::dnn::Layer {
 public:
  explicit DenseConvLayer(const cv::dnn::LayerParams& params) : kernel_(pointwise_kernel()) {
    setParamsFrom(params);
    CV_Assert(blobs.size() == 2 && blobs[0].dims == 4 && int(blobs[1].total()) == blobs[0].size[0]);
    const cv::dnn::DictValue pad = params.get("pad");
    CV_Assert(pad.size() == 4);
    pad_top_ = pad.get<int>(0), pad_left_ = pad.get<int>(1);
    pad_bottom_ = pad.get<int>(2), pad_right_ = pad.get<int>(3);
    post_ = output_of(params);
    outputs_ = blobs[0].size[0], channels_ = blobs[0].size[1], kh_ = blobs[0].size[2], kw_ = blobs[0].size[3];
    grouped_ = grouped(blobs[0], blobs[1], kernel_.group);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<DenseConvLayer>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 4 && inputs[0][1] == channels_);
    const cv::dnn::MatShape& in = inputs[0];
    outputs.assign(1, cv::dnn::MatShape{in[0], outputs_, in[2] + pad_top_ + pad_bottom_ - kh_ + 1,
                                        in[3] + pad_left_ + pad_right_ - kw_ + 1});
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs, cv::OutputArrayOfArrays) override {
    const cv::Mat in = layer_mats(inputs)[0];
    cv::Mat out = layer_mats(outputs)[0];
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous() && out.dims == 4 && out.total() > 0);
    const int h = in.size[2], w = in.size[3], out_h = out.size[2], out_w = out.size[3];
    const int block = kernel_.block, row = block + kw_ - 1;
    const int row_blocks = (out_w + block - 1) / block;
    cv::parallel_for_(cv::Range(0, in.size[0] * out_h * row_blocks), [&](const cv::Range& range) {
      std::vector<float> packed(size_t(channels_) * kh_ * row + kLanes, 0.0f);
      for (int b = range.start; b < range.end; ++b) {
        const int image = b / (out_h * row_blocks), oy = b / row_blocks % out_h;
        const int x0 = b % row_blocks * block, n = std::min(block, out_w - x0);
        const float* src = in.ptr<float>() + size_t(image) * channels_ * h * w;
        // Row (c, ky) holds input row oy + ky − pad_top from column x0 − pad_left on.
        const int shift = x0 - pad_left_, used = n + kw_ - 1;
        const int from = std::clamp(-shift, 0, used), to = std::clamp(w - shift, from, used);
        float* dst = packed.data();
        for (int c = 0; c < channels_; ++c) {
          for (int ky = 0; ky < kh_; ++ky, dst += row) {
            const int iy = oy + ky - pad_top_;
            std::fill(dst, dst + from, 0.0f);
            if (iy >= 0 && iy < h) {
              const float* line = src + (size_t(c) * h + iy) * w + shift;
              std::copy(line + from, line + to, dst + from);
            } else {
              std::fill(dst + from, dst + to, 0.0f);
            }
            std::fill(dst + to, dst + row, 0.0f);
          }
        }
        kernel_.tiles({packed.data(), channels_ * kh_, kw_, row}, grouped_.weights.data(), grouped_.bias.data(),
                      outputs_, post_, n,
                      out.ptr<float>() + size_t(image) * outputs_ * out_h * out_w + size_t(oy) * out_w + x0,
                      size_t(out_h) * out_w);
      }
    });
  }

 private:
  PointwiseKernel kernel_;
  Output post_;
  int outputs_ = 0, channels_ = 0, kh_ = 1, kw_ = 1;
  int pad_top_ = 0, pad_left_ = 0, pad_bottom_ = 0, pad_right_ = 0;
  GroupedWeights grouped_;
};

}  // namespace

bool pointwise_on_tiles(int channels, int outputs) {
  // Smaller products gain little on the tiles: packing the inputs costs
  // most of what the tiles save. 64 channels in and out took some 40 % less
  // time there, but a noise line of the synthetic desktop then came out
  // above the score threshold: their inputs as bf16 move the scores more.
  return channels >= 96 && outputs >= 128 && tiles_usable();
}

void register_ocr_layers() {
  static std::once_flag once;
  std::call_once(once, [] {
    cv::dnn::LayerFactory::registerLayer(kDepthwiseConvLayer, DepthwiseConvLayer::create);
    cv::dnn::LayerFactory::registerLayer(kPointwiseConvLayer, PointwiseConvLayer::create);
    cv::dnn::LayerFactory::registerLayer(kDenseConvLayer, DenseConvLayer::create);
    cv::dnn::LayerFactory::registerLayer(kBatchMatMulLayer, create_batch_matmul_layer);
    cv::dnn::LayerFactory::registerLayer(kSoftmaxLayer, create_softmax_layer);
  });
}

}  // namespace ostrel
